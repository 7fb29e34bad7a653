/*
 * Finds the plug-ins' user-data folder under the app-data folder and creates it with its parents
 * when missing.
 */
#include "plugin_host/user_data.hpp"

#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"

namespace fennlow::plugin_host {

Result<std::string> user_data_dir() {
  auto app = platform::app_data_dir();
  if (!app) return Error{"无法确定用户数据目录"};
  std::filesystem::path dir = *app / "UserData";
  std::error_code ec;
  // The error_code form turns a failure into an Error with the OS text instead of throwing; an
  // existing folder is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{"无法创建目录: " + ec.message()};
  return dir.string();
}

}  // namespace fennlow::plugin_host
