/*
 * Runs one gateway interpreter as a child process, with its record guarded by a process lock.
 * ensure_running reuses a live child for the current user root, or ends it and calls launch.
 * launch writes the gateway configuration, picks a free loopback port, starts the child in its own
 * session, passes a fresh token on standard input and probes until the port answers. A detached
 * reader per child turns prefixed stderr lines into events and keeps the rest as a bounded tail
 * for start errors. monitor_tick drops exited children and, past the idle limit, asks for the task
 * count before releasing that same generation.
 */
#include "python/manager/python_manager.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/commands/json_parse.hpp"
#include "lib/runtime/executors.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "python/loggers.hpp"
#include "python/manager/gateway_config.hpp"
#include "python/manager/gateway_http.hpp"
#include "platform/thread_name.hpp"

namespace fennlow::python {

using Json = nlohmann::ordered_json;

namespace {

std::string text(const fs::path& p) { return platform::path_text(p); }

// 64 hex digits from the system's random source.
std::string access_token() {
  // 32 random bytes give 64 lowercase hex digits; an empty string signals that the random source
  // failed, which launch turns into a start error.
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Exit code as the user would read it; a signal shows as its negative number.
int exit_code(const platform::ExitStatus& s) { return s.signal ? -s.signal : s.code; }

// The stderr reader's handling of one line.
void handle_stderr_line(GatewayProcess& gp, const EventSink& sink, const std::string& raw) {
  // Lines are made valid UTF-8 first, since they are logged, stored and sent on as JSON text.
  std::string line = platform::to_valid_utf8(raw);
  const std::size_t prefix = std::char_traits<char>::length(kEventPrefix);
  // A line shorter than the prefix compares unequal, so it goes to the error log.
  if (line.compare(0, prefix, kEventPrefix) == 0) {
    auto payload = parse_json_limited<Json>(std::string_view(line).substr(prefix));
    // An event line whose payload fails to parse is dropped: it is neither emitted nor kept in the
    // tail.
    if (payload && sink) sink("python-event", *payload);
    return;
  }
  kGatewayErrorLog.error(line);
  gp.add_tail_line(std::move(line));
}

}  // namespace

// --- GatewayProcess ----------------------------------------------------------

std::string GatewayProcess::tail_text() {
  // Lines are joined with newlines, oldest first; an empty tail gives an empty string, which
  // launch uses to choose its message.
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& l : tail_) {
    if (!out.empty()) out += "\n";
    out += l;
  }
  return out;
}

void GatewayProcess::add_tail_line(std::string line) {
  std::lock_guard lock(mu_);
  // Only the newest kTailLines lines are kept; older ones drop off the front.
  tail_.push_back(std::move(line));
  while (tail_.size() > kTailLines) tail_.pop_front();
}

bool GatewayProcess::wait_drained(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // The predicate covers spurious wakeups and a mark_drained that came before the wait; false
  // means the limit passed first.
  return cv_.wait_for(lock, limit, [&] { return drained_; });
}

void GatewayProcess::mark_drained() {
  std::lock_guard lock(mu_);
  drained_ = true;
  cv_.notify_all();
}

// --- PythonManager -------------------------------------------------------------

std::shared_ptr<PythonManager> PythonManager::create(Settings settings, EventSink sink) {
  // The constructor is private, so create uses new rather than make_shared, which could not reach
  // it; every manager ends up owned by a shared_ptr.
  return std::shared_ptr<PythonManager>(new PythonManager(std::move(settings), std::move(sink)));
}

PythonManager::PythonManager(Settings settings, EventSink sink)
    : settings_(std::move(settings)),
      sink_(std::move(sink)),
      provisioner_(std::make_shared<Provisioner>(settings_.resource_dir)),
      page_origins_(settings_.page_origins),
      last_activity_(settings_.clock()) {
  // The extension screen waits for this instead of asking until the unpack ends.
  provisioner_->on_unpacked([sink = sink_](const Status& done) {
    // The callback holds its own copy of the sink, not this, so it does not rely on the manager
    // still existing when the unpack ends.
    if (!sink) return;
    Json payload{{"ok", done.ok()}};
    if (!done.ok()) payload["error"] = done.error();
    sink("python-env-unpacked", payload);
  });
}

PythonManager::~PythonManager() {
  // The monitor is stopped first, so no tick can touch process_ while the gateway is being
  // stopped.
  stop_monitor();
  stop_gateway();
}

void PythonManager::emit(const std::string& event, const Json& payload) const {
  if (sink_) sink_(event, payload);
}

void PythonManager::set_page_origins(std::vector<std::string> origins) {
  std::lock_guard lock(origins_mu_);
  page_origins_ = std::move(origins);
}

void PythonManager::touch_activity() {
  std::lock_guard lock(activity_mu_);
  last_activity_ = settings_.clock();
}

std::shared_ptr<GatewayProcess> PythonManager::current() {
  std::lock_guard lock(process_mu_);
  return process_;
}

void PythonManager::end_process(GatewayProcess& gp) {
  // Killing the whole group also ends processes the gateway started; wait then reaps the child.
  gp.child->kill_group();
  gp.child->wait();
}

Result<std::uint16_t> PythonManager::start_gateway() {
  auto gp = ensure_running();
  if (!gp) return Error{gp.error()};
  return (*gp)->port;
}

Result<GatewayAuth> PythonManager::gateway_auth() {
  auto gp = ensure_running();
  if (!gp) return Error{gp.error()};
  return GatewayAuth{(*gp)->port, (*gp)->token};
}

Result<std::shared_ptr<GatewayProcess>> PythonManager::ensure_running() {
  touch_activity();
  // The lock is held through the whole launch, port probing included, so a second caller waits
  // here and then finds the new process.
  std::lock_guard lock(process_mu_);
  auto layout = python_user_root();
  if (process_) {
    // try_wait returns a status only once the child has exited, so an empty result means it is
    // still running.
    bool alive = !process_->child->try_wait().has_value();
    // When the layout lookup fails, the process is never reused; it is ended and the layout error
    // is returned below.
    if (alive && layout && process_->user_root == layout->root) return process_;
    if (alive) {
      // Started for another work directory: its configuration and
      // extensions are not this one's.
      kManagerLog.info("工作目录已改变，正在重启网关...");
    }
    // The record is moved out first, so process_ stays empty if the launch below fails.
    auto old = std::move(process_);
    end_process(*old);
  }
  kManagerLog.info("准备启动 Python 网关...");
  if (!layout) return Error{layout.error()};
  auto started = launch(*layout);
  if (!started) return started;
  process_ = *started;
  emit("python-status", Json{{"status", "ready"}, {"port", process_->port}});
  return process_;
}

Result<std::shared_ptr<GatewayProcess>> PythonManager::launch(const Layout& layout) {
  auto script = gateway_script_path(settings_.resource_dir);
  if (!script) return Error{script.error()};
  std::error_code ec;
  const fs::path python = layout.interpreter();
  if (!fs::exists(python, ec)) return Error{"Python 环境尚未就绪，找不到: " + text(python)};
  // An interpreter without the marker is an unpack still running or cut
  // short.
  if (!fs::exists(layout.marker(), ec)) return Error{"Python 环境尚未就绪，找不到: " + text(layout.marker())};

  std::vector<std::string> origins;
  {
    std::lock_guard lock(origins_mu_);
    origins = page_origins_;
  }
  Status written = write_file_atomically(layout.gateway_config(), gateway_config_text(layout, origins));
  if (!written) return Error{"无法写入网关配置: " + written.error()};

  std::uint16_t port = 0;
  // The counter is 32-bit, so stepping past 65534 cannot wrap to zero; the first free port wins,
  // e.g. base 8000 with 8000 taken gives 8001.
  for (std::uint32_t p = settings_.base_port; p <= 65534; ++p) {
    if (port_free(static_cast<std::uint16_t>(p))) {
      port = static_cast<std::uint16_t>(p);
      break;
    }
  }
  if (port == 0) return Error{"找不到可用的端口"};

  const int host_pid = platform::current_process_id();
  kManagerLog.info("运行脚本: " + text(*script) + " (端口: " + std::to_string(port) +
                   ", ParentPID: " + std::to_string(host_pid) + ")");

  auto gp = std::make_shared<GatewayProcess>();
  gp->port = port;
  gp->token = access_token();
  gp->user_root = layout.root;
  // The token is checked before any process starts, so a failed random source leaves nothing to
  // clean up.
  if (gp->token.empty()) return Error{"启动 Python 失败: 无法生成访问令牌"};

  platform::ProcessOptions options;
  // The token travels through standard input, which the gateway reads once
  // and closes: a command line is readable by every user of the machine,
  // and the environment by every extension (/proc/self/environ).
  options.in = platform::Stdio::Pipe;
  options.out = platform::Stdio::Inherit;
  options.err = platform::Stdio::Pipe;
  options.working_dir = layout.root.string();
  options.extra_env = {{"PYTHONUTF8", "1"}};
  options.new_session = true;  // its own process group, killed as one
  auto started = platform::Process::start(
      {python.string(), script->string(), "--port", std::to_string(port), "--user_root", layout.root.string(),
       "--parent_pid", std::to_string(host_pid), "--state_dir", layout.root.string(), "--token_fd", "0"},
      options);
  if (!started) return Error{"启动 Python 失败: " + started.error()};
  gp->child = std::move(*started);
  // A pipe holds far more than the token, so this never waits on the child.
  const bool handed = gp->child->write_stdin(gp->token.data(), gp->token.size());
  // Standard input is closed whether or not the write succeeded, so the child sees end of input
  // right after the token.
  gp->child->close_stdin();
  if (!handed) {
    end_process(*gp);
    return Error{"启动 Python 失败: 无法传递访问令牌"};
  }
  if (gp->child->stderr_fd() < 0) {
    end_process(*gp);
    return Error{"无法获取 Python stderr"};
  }
  // A generation is assigned only once the child is known good, so a failed start consumes none.
  gp->generation = ++generation_;

  // The thread holds its own reference to the record, keeping the pipe and tail alive after the
  // manager drops it; it marks the record drained when stderr reaches end of file.
  std::thread([gp, sink = sink_] {
    platform::set_thread_name("python-stderr");
    gp->child->for_each_stderr_line([&](const std::string& line) { handle_stderr_line(*gp, sink, line); });
    gp->mark_drained();
  }).detach();

  const auto launched_at = settings_.clock();
  for (;;) {
    // Elapsed time is checked first, so a child that never opens its port is killed once
    // start_limit passes, and its tail, if any, is quoted.
    if (settings_.clock() - launched_at >= settings_.start_limit) {
      end_process(*gp);
      gp->wait_drained(settings_.drain_limit);
      std::string lines = gp->tail_text();
      if (lines.empty()) return Error{"Python 网关启动超时"};
      return Error{"Python 网关启动超时，错误信息:\n" + lines};
    }
    if (auto status = gp->child->try_wait()) {
      // The traceback may still be in the pipe: let the reader finish.
      gp->child->kill_group();
      gp->wait_drained(settings_.drain_limit);
      return Error{"Python 进程启动失败 (退出码: " + std::to_string(exit_code(*status)) + ")\n错误详情:\n" +
                   gp->tail_text()};
    }
    // Each probe waits up to probe_interval to connect, and a failed one sleeps as long again, so
    // one round takes at most about twice that.
    if (port_answers(port, settings_.probe_interval)) return gp;
    std::this_thread::sleep_for(settings_.probe_interval);
  }
}

void PythonManager::stop_gateway() {
  std::shared_ptr<GatewayProcess> gp;
  {
    std::lock_guard lock(process_mu_);
    // The record is moved out under the lock and ended outside it, so the lock is free while the
    // child is waited on.
    gp = std::move(process_);
  }
  if (gp) end_process(*gp);
}

Result<std::uint16_t> PythonManager::restart_gateway() {
  stop_gateway();
  // Stop and start take the lock separately, so another caller may start a gateway in between;
  // start_gateway then reuses it.
  return start_gateway();
}

void PythonManager::monitor_tick() {
  Clock::duration idle;
  {
    std::lock_guard lock(activity_mu_);
    // Idle time is read under its own mutex before the process lock, so touch_activity never waits
    // on a start.
    idle = settings_.clock() - last_activity_;
  }
  std::uint64_t generation = 0;
  std::uint16_t port = 0;
  std::string token;
  {
    std::unique_lock lock(process_mu_);
    if (!process_) return;
    if (process_->child->try_wait()) {
      kManagerLog.info("检测到进程已退出，正在清理状态...");
      auto gone = std::move(process_);
      lock.unlock();
      // The child has already exited; killing the group ends whatever it left running.
      gone->child->kill_group();  // what the gateway started dies with it
      emit("python-status", Json{{"status", "closed"}, {"reason", "process_exit"}});
      return;
    }
    // A gateway active within idle_limit is left alone; exactly idle_limit still counts as not
    // idle.
    if (idle <= settings_.idle_limit) return;
    generation = process_->generation;
    port = process_->port;
    // Port, token and generation are copied so the status request below runs without the process
    // lock, leaving starts unblocked.
    token = process_->token;
  }

  kManagerLog.info("检测到闲置，正在询问网关任务状态...");
  std::string reason;
  long long active = 0;
  // A valid JSON answer without a non-negative integer active_tasks leaves active at 0 and is
  // treated as idle.
  auto answer = gateway_request({port, false, "/task_status", {}, token, settings_.status_timeout});
  if (!answer) {
    reason = "请求任务状态失败: " + answer.error();
  } else {
    auto body = parse_json_limited<Json>(answer->body);
    if (!body) {
      reason = "解析任务状态失败: 无效的 JSON";
    } else if (body->is_object() && body->contains("active_tasks") && (*body)["active_tasks"].is_number_integer() &&
               (*body)["active_tasks"].get<long long>() >= 0) {
      active = (*body)["active_tasks"].get<long long>();
    }
  }
  if (!reason.empty()) {
    kManagerLog.info("询问网关状态失败 (" + reason + ")，执行强制回收...");
  } else if (active > 0) {
    kManagerLog.info("网关仍有 " + std::to_string(active) + " 个任务在进行中，取消终止并刷新活跃时间");
    // Refreshing activity restarts the idle count, so the next question comes only after another
    // idle_limit.
    touch_activity();
    return;
  } else {
    kManagerLog.info("网关无活跃任务，执行自动回收...");
  }

  std::shared_ptr<GatewayProcess> gp;
  {
    std::lock_guard lock(process_mu_);
    // Only the gateway that was asked: a restart in the meantime started a
    // new one, which stays.
    if (process_ && process_->generation == generation) gp = std::move(process_);
  }
  if (!gp) return;
  end_process(*gp);
  emit("python-status", Json{{"status", "closed"}, {"reason", "idle"}});
}

void PythonManager::start_monitor() {
  std::lock_guard lock(monitor_mu_);
  // A running monitor is not started twice; once stop_monitor has joined it, a new one can start.
  if (monitor_.joinable()) return;
  monitor_stop_ = false;
  monitor_ = std::thread([this] {
    platform::set_thread_name("python-monitor");
    std::unique_lock lock(monitor_mu_);
    while (!monitor_stop_) {
      // The monitor mutex is released during a tick so stop_monitor can set the flag without
      // waiting on a gateway request.
      lock.unlock();
      monitor_tick();
      lock.lock();
      // The wait returns early when stop is requested, so stop_monitor never waits out a full
      // tick.
      monitor_cv_.wait_for(lock, settings_.monitor_tick, [&] { return monitor_stop_; });
    }
  });
}

void PythonManager::stop_monitor() {
  {
    std::lock_guard lock(monitor_mu_);
    // The flag is set under the mutex the thread waits on, so the notify below cannot be missed.
    monitor_stop_ = true;
  }
  monitor_cv_.notify_all();
  if (monitor_.joinable()) monitor_.join();
}

}  // namespace fennlow::python
