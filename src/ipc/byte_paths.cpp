/*
 * Derives from one command row the key paths a body decoder lifts out as byte vectors; a null row
 * yields none.
 */
#include "ipc/byte_paths.hpp"

#include <string_view>

#include "lib/commands/command.hpp"

namespace fennlow::ipc {

std::vector<KeyPath> byte_paths(const CommandSpec* spec) {
  std::vector<KeyPath> out;
  if (!spec) return out;
  for (const ArgSpec& arg : spec->keys) {
    if (arg.type == ArgType::Bytes) out.push_back({arg.key});
    if (!arg.nested_bytes) continue;
    // "data.bytes" -> {key, "data", "bytes"}
    KeyPath path{arg.key};
    std::string_view rest = arg.nested_bytes;
    for (;;) {
      auto dot = rest.find('.');
      // substr with npos takes the rest, so the last segment is added before the break.
      path.emplace_back(rest.substr(0, dot));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    out.push_back(std::move(path));
  }
  return out;
}

}  // namespace fennlow::ipc
