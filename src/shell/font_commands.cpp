// host.fonts.list: the installed font families for the text style's font
// choice. Read once (the first call scans the font configuration) and kept
// for the life of the process; a failure is not kept, so a later call tries
// again.
#include <mutex>
#include <optional>

#include "platform/fonts.hpp"
#include "shell/commands.hpp"

namespace fennlow::shell {

CommandResult fonts_list_command(CallContext&) {
  static std::mutex mu;
  static std::optional<Json> cached;
  std::lock_guard lock(mu);
  if (!cached) {
    auto families = platform::installed_font_families();
    if (!families) return CommandResult::error(families.failure());
    cached = Json(*families);
  }
  return CommandResult::ok(*cached);
}

}  // namespace fennlow::shell
