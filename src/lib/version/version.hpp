// The program's version, set once by the build (the project version in the
// top-level CMakeLists.txt) and read by --version, the About screen and the
// updater.
#pragma once

#include <string_view>

namespace fennlow {

// "MAJOR.MINOR.PATCH".
std::string_view program_version();

}  // namespace fennlow
