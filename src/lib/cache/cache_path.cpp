// The dated cache service: <base>/cache/<YYYY-MM-DD>/<kind>, pruning the
// folders of earlier days on every call.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "lib/cache/cache.hpp"
#include "lib/log/log.hpp"
#include "lib/cache/cache_day.hpp"
#include "platform/text.hpp"
#include "lib/cache/work_dir_state.hpp"

namespace fennlow {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"Cache"};

// WORK_DIR when it is set, not empty and exists; else DEFAULT_CACHE_DIR.
Result<fs::path> cache_base() {
  auto& s = work_dir_state();
  std::lock_guard work_lock(s.work_dir_mu);
  if (s.work_dir && !s.work_dir->empty()) {
    std::error_code ec;
    if (fs::exists(fs::path(*s.work_dir), ec)) return fs::path(*s.work_dir);
  }
  std::lock_guard default_lock(s.default_dir_mu);
  if (!s.default_cache_dir) return Error{"默认应用程序缓存目录未初始化"};
  return fs::path(*s.default_cache_dir);
}

// Deletes every dated folder of a day before `today`. Files, undated names,
// symbolic links and folders dated today or later stay.
void prune(const fs::path& root, CacheDay today) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) {
    kLog.warn("清理旧缓存失败: " + ec.message());
    return;
  }
  const auto today_days = std::chrono::sys_days(today);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec) || it->is_symlink(entry_ec)) continue;
    const std::string name = it->path().filename().native();
    auto day = parse_cache_day(name);
    if (!day) continue;
    const auto age = (today_days - std::chrono::sys_days(*day)).count();
    if (age < 1) continue;
    kLog.info("检测到过期缓存目录 (" + std::to_string(age) + "天前)，正在清理: " + name);
    std::error_code rm_ec;
    fs::remove_all(it->path(), rm_ec);  // a failed deletion is retried on a later call
  }
}

}  // namespace

Result<std::string> get_cache_path_on(const std::string& kind, CacheDay today) {
  auto base = cache_base();
  if (!base) return Error{base.error()};
  const fs::path root = *base / "cache";

  std::error_code ec;
  if (fs::exists(root, ec)) prune(root, today);

  const fs::path dir = root / format_cache_day(today) / kind;
  if (!fs::exists(dir, ec)) {
    std::error_code create_ec;
    fs::create_directories(dir, create_ec);
    if (create_ec) return Error{"无法创建缓存目录: " + create_ec.message()};
  }
  return platform::path_text(dir);
}

Result<std::string> get_cache_path(const std::string& kind) { return get_cache_path_on(kind, local_today()); }

}  // namespace fennlow
