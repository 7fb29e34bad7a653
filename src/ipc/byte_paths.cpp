#include "ipc/byte_paths.hpp"

#include <cstring>

#include "lib/commands/command.hpp"

namespace fennlow::ipc {

namespace {
struct NestedBytes {
  const char* command;
  KeyPath path;
};
// The image input of background removal: {"type": "image", "data": {"bytes": [...]}}.
const std::vector<NestedBytes>& nested_byte_members() {
  static const std::vector<NestedBytes> table = {
      {"birefnet_run_inference", {"input", "data", "bytes"}},
  };
  return table;
}
}  // namespace

std::vector<KeyPath> byte_paths(const CommandSpec* spec) {
  std::vector<KeyPath> out;
  if (!spec) return out;
  for (const ArgSpec& key : spec->keys) {
    if (key.type == ArgType::Bytes) out.push_back({key.key});
  }
  for (const auto& n : nested_byte_members()) {
    if (std::strcmp(n.command, spec->name) == 0) out.push_back(n.path);
  }
  return out;
}

}  // namespace fennlow::ipc
