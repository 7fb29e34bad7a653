// Hands a verified package to the system's package tools: apt-get directly
// when the program runs as root, `pkexec apt-get install` where pkexec is
// present (the desktop asks for the administrator's password), else the
// desktop's own package installer opened on the file.
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.hpp"

namespace fennlow::update {

enum class InstallMethod { AptGet, Pkexec, Desktop };

// How this machine will install a package.
InstallMethod install_method();
// "apt-get", "pkexec", "desktop" (the names the page reads).
const char* install_method_name(InstallMethod method);

struct InstallOutcome {
  InstallMethod method;
  // False when the desktop's installer was only opened: the person finishes
  // there.
  bool installed = false;
};

// Installs `package` (a .deb); `downgrade` allows an older version (going
// back). The error carries the tool's last lines.
Result<InstallOutcome> install_package(const std::filesystem::path& package, bool downgrade);

}  // namespace fennlow::update
