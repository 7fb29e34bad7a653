// host.autosave.*: an autosave file belongs to the program instance writing
// it. The instance holds a lock per autosave file for as long as it uses
// it; the system drops the lock when the instance ends in any way, so a
// lock another process holds means a live instance still owns that file,
// and the page neither offers it for recovery nor deletes it.
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/file_lock.hpp"
#include "platform/single_instance.hpp"
#include "shell/commands.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::shell {

namespace fs = std::filesystem;

namespace {

std::mutex g_mu;
std::map<std::string, platform::FileLock> g_held;

// One lock file per autosave path, named by a hash of the path, in the
// per-user runtime folder. Lock files are never removed: removing one while
// another instance opens it would let two instances hold "the" lock.
fs::path lock_path_for(const std::string& autosave) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : autosave) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(h));
  return platform::SingleInstance::default_folder() / "autosave-locks" / name;
}

}  // namespace

CommandResult autosave_claim_command(CallContext& ctx) {
  const std::string& path = ctx.args.text("path");
  if (path.empty() || path.find('\0') != std::string::npos) return CommandResult::error("自动保存路径无效");
  std::lock_guard lock(g_mu);
  if (g_held.count(path)) return CommandResult::ok(true);
  const fs::path file = lock_path_for(path);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return CommandResult::error("无法创建锁目录: " + ec.message());
  auto taken = platform::FileLock::try_take(file);
  if (!taken) return CommandResult::error(taken.error());
  if (!*taken) return CommandResult::ok(false);
  g_held.emplace(path, std::move(**taken));
  return CommandResult::ok(true);
}

CommandResult autosave_release_command(CallContext& ctx) {
  std::lock_guard lock(g_mu);
  g_held.erase(ctx.args.text("path"));
  return CommandResult::ok();
}

}  // namespace fennlow::shell
