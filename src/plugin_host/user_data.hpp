// The user-data folder of the front-end plug-ins (`<app data>/UserData`),
// where IPluginCoreAPI.storage.UserData keeps their files.
#pragma once

#include <string>

#include "lib/result.hpp"

namespace fennlow::plugin_host {

// The folder's absolute path, created with its parents when missing.
// Errors: "无法确定用户数据目录" without an app-data folder (no HOME);
// "无法创建目录: {}" with the OS text when it cannot be created.
Result<std::string> user_data_dir();

}  // namespace fennlow::plugin_host
