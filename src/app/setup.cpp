// The setup hook: what the host prepares before the page is shown, in order.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "lib/log/log.hpp"
#include "app/host.hpp"
#include "lib/access/path_grants.hpp"
#include "lib/cache/cache.hpp"
#include "platform/atomic_file.hpp"
#include "platform/paths.hpp"
#include "export/jobs.hpp"
#include "media_backends/idle/idle_manager.hpp"
#include "media_backends/gif/sessions.hpp"
#include "media_backends/rmbg/rmbg_state.hpp"
#include "python/manager/python_manager.hpp"
#include "update/updater.hpp"

namespace fennlow {

void run_setup_hook(Host& host) {
  // 1. The default cache folder (the per-user app data folder). Left unset,
  //    silently, when it cannot be resolved.
  //    File replacements record their temporary files under it; those a
  //    killed run left behind are removed now.
  if (auto dir = platform::app_data_dir()) {
    set_default_cache_dir(dir->string());
    const auto journal = *dir / "pending-writes";
    platform::clean_stale_temp_files(journal);
    platform::set_pending_write_journal(journal);
  }

  // 2. FFmpeg stage 1: FFmpeg already runnable, else the copy under
  //    resources/ffmpeg/ next to the executable. Never the installed-software
  //    scan; that runs on demand. Starting FFmpeg takes longer than the rest
  //    of start-up together, so it runs on a worker while the server starts;
  //    FFmpeg's users wait for it.
  ffmpeg_env::start_ffmpeg_stage1([&host](std::function<void()> job) { host.workers.post(std::move(job)); });
  // 3. The Python gateway manager, its events going to every page, and its
  //    monitor thread (2 s tick, 60 s idle).
  auto* events = &host.events;
  auto python = python::PythonManager::create(
      python::Settings::from_environment(),
      [events](const std::string& event, const nlohmann::ordered_json& payload) { events->emit_to_pages(event, payload); });
  host.shared.put(python);
  python->start_monitor();
  // 4. IdleManager (10 s poll, 60 s idle), the "BiRefNet" model holder with
  //    RmbgState built on it, the holder handed to the monitor, and the
  //    monitor thread. The registry keeps the monitor alive with the host.
  auto idle = std::make_shared<manager::IdleManager>();
  auto holder = std::make_shared<rmbg::RmbgHolder>(rmbg::kHolderName);
  host.shared.put(rmbg::RmbgState::create(holder));
  idle->add(holder);
  host.shared.put(idle);
  idle->start();
  // 5. The animation sessions and running exports, with their progress events.
  Host* h = &host;
  host.shared.put(std::make_shared<gif::GifSessions>(gif::GifSessionsConfig{
      std::chrono::seconds(120), {},
      [h](const std::string& event, const Json& payload) { h->events.emit_to_pages(event, payload); }}));

  // 6. The timeline export, its progress events going to every page.
  host.shared.put(std::make_shared<exporter::ExportJobs>(
      [h](const std::string& event, const Json& payload) { h->events.emit_to_pages(event, payload); }));
  // 7. The self-update, its download progress going to every page.
  host.shared.put(std::make_shared<update::Updater>(
      update::Settings::from_environment(), [h](std::uint64_t received, std::uint64_t total) {
        h->events.emit_to_pages("update-progress", Json{{"received", received}, {"total", total}});
      }));
  // 8. What /local may serve: what the person picked or dropped (kept in
  //    the app data folder across starts) and the program's own folders.
  const auto app_data = platform::app_data_dir();
  host.shared.put(std::make_shared<PathGrants>(
      app_data ? *app_data / "granted-paths.json" : std::filesystem::path(), [] {
        std::vector<std::filesystem::path> own;
        if (auto w = work_dir()) own.emplace_back(*w);
        if (auto c = default_cache_dir()) own.emplace_back(*c);
        if (auto a = platform::app_data_dir()) own.push_back(*a);
        if (auto e = platform::executable_dir()) own.push_back(*e);
        return own;
      }));

  // 9. The page announces itself with "frontend-ready".
  auto state = host.app_state;
  host.events.listen("frontend-ready", [state](const nlohmann::ordered_json&) {
    if (!state->frontend_ready.exchange(true)) {
      log::Logger{"App"}.info("收到就绪事件 (frontend-ready)");
    }
  });

  // 10. The load watchdog belongs to the desktop window (src/shell).
}

}  // namespace fennlow
