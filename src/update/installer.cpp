/*
 * Installs a downloaded package by the strongest means the machine offers. install_method picks
 * the route on each call. install_package then either opens the file in the desktop's default
 * handler, reporting it as not installed, or runs apt-get with its output merged and captured.
 * apt-get runs through pkexec when pkexec is the route. On failure only the last three lines of
 * that output reach the error.
 */
#include "update/installer.hpp"

#include "lib/log/log.hpp"
#include "platform/desktop.hpp"
#include "platform/env.hpp"
#include "platform/identity.hpp"
#include "platform/process.hpp"

namespace fennlow::update {

namespace {

constexpr log::Logger kLog{"Update"};

// Drops trailing newlines and spaces, then walks back until count newlines are passed. For
// "a\nb\nc\nd\n" and 3 it returns "\nb\nc\nd"; text with fewer lines comes back whole, trimmed.
std::string last_lines(const std::string& text, std::size_t count) {
  std::size_t pos = text.size();
  while (pos > 0 && (text[pos - 1] == '\n' || text[pos - 1] == ' ')) --pos;
  std::size_t start = pos;
  for (std::size_t seen = 0; start > 0 && seen < count; --start) {
    if (text[start - 1] == '\n') ++seen;
  }
  return text.substr(start, pos - start);
}

}  // namespace

InstallMethod install_method() {
  // Root is checked first: apt-get then runs with no prompt at all.
  if (platform::running_as_administrator()) return InstallMethod::AptGet;
  if (platform::find_executable("pkexec")) return InstallMethod::Pkexec;
  return InstallMethod::Desktop;
}

const char* install_method_name(InstallMethod method) {
  switch (method) {
    case InstallMethod::AptGet: return "apt-get";
    case InstallMethod::Pkexec: return "pkexec";
    case InstallMethod::Desktop: return "desktop";
  }
  // Reached only for a value outside the three enumerators.
  return "desktop";
}

Result<InstallOutcome> install_package(const std::filesystem::path& package, bool downgrade) {
  const InstallMethod method = install_method();
  if (method == InstallMethod::Desktop) {
    if (auto opened = platform::open_with_default_handler(package.string()); !opened) {
      return Error{"无法打开系统的软件包安装程序: " + opened.error()};
    }
    kLog.info("已把安装包交给系统的软件包安装程序: " + package.string());
    return InstallOutcome{method, false};
  }
  std::vector<std::string> argv;
  if (method == InstallMethod::Pkexec) argv.push_back("pkexec");
  // The file is named by an absolute path, so apt installs it rather than
  // looking the name up in its lists.
  for (const char* a : {"apt-get", "install", "-y", "-o", "DPkg::Lock::Timeout=300"}) argv.push_back(a);
  // Without this apt refuses to replace the installed version with an older one.
  if (downgrade) argv.push_back("--allow-downgrades");
  argv.push_back(std::filesystem::absolute(package).string());
  platform::ProcessOptions options;
  // Together with -y, this keeps apt and dpkg from asking questions during the run.
  options.extra_env["DEBIAN_FRONTEND"] = "noninteractive";
  // Merges stderr into out, so the error tail below includes apt's error messages.
  options.err_to_out = true;
  kLog.info("正在安装: " + package.string() + " (" + install_method_name(method) + ")");
  auto ran = platform::run_capture(argv, options);
  if (!ran) return Error{"无法运行 " + argv.front() + ": " + ran.error()};
  if (!ran->status.success()) {
    // From pkexec, these exit codes are read as the administrator prompt being refused or
    // dismissed, not as a failed install.
    if (method == InstallMethod::Pkexec && (ran->status.code == 126 || ran->status.code == 127)) {
      return Error{"安装已取消: 没有取得管理员权限"};
    }
    return Error{"安装失败: " + last_lines(ran->out, 3)};
  }
  kLog.info("安装完成: " + package.string());
  return InstallOutcome{method, true};
}

}  // namespace fennlow::update
