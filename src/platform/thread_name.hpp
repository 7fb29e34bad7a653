// Naming threads, so that debuggers, `top -H` and crash reports show what
// each of the program's threads is for.
#pragma once

#include <string>

namespace fennlow::platform {

// Names the calling thread; Linux keeps the first 15 characters.
void set_thread_name(const std::string& name);

}  // namespace fennlow::platform
