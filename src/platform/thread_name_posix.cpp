#include <pthread.h>

#include "platform/thread_name.hpp"

namespace fennlow::platform {

void set_thread_name(const std::string& name) {
  // Linux limits thread names to 15 characters.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace fennlow::platform
