// WORK_DIR and DEFAULT_CACHE_DIR, each behind its own mutex. When both are
// needed the order is WORK_DIR, then DEFAULT_CACHE_DIR (see cache_path.cpp).
#include "lib/cache/work_dir_state.hpp"


#include "lib/log/log.hpp"
#include "lib/cache/cache.hpp"

namespace fennlow {

WorkDirState& work_dir_state() {
  static WorkDirState state;
  return state;
}

void set_work_dir(const std::string& dir) {
  auto& s = work_dir_state();
  std::string line;
  {
    std::lock_guard lock(s.work_dir_mu);
    if (!s.work_dir || *s.work_dir != dir) {
      s.work_dir = dir;
      line = "设置全局工作目录为: " + dir;
    } else {
      line = "工作目录未改变，跳过初始化: " + dir;
    }
  }
  log::Logger{"set_work_dir"}.info(line);
}

std::optional<std::string> work_dir() {
  auto& s = work_dir_state();
  std::lock_guard lock(s.work_dir_mu);
  return s.work_dir;
}

void set_default_cache_dir(std::optional<std::string> dir) {
  auto& s = work_dir_state();
  std::lock_guard lock(s.default_dir_mu);
  s.default_cache_dir = std::move(dir);
}

std::optional<std::string> default_cache_dir() {
  auto& s = work_dir_state();
  std::lock_guard lock(s.default_dir_mu);
  return s.default_cache_dir;
}

}  // namespace fennlow
