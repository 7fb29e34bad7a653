// Application-wide state shared with commands.
#pragma once

#include <atomic>

namespace fennlow {

struct AppState {
  // Set once the page has emitted "frontend-ready"; never reset.
  std::atomic<bool> frontend_ready{false};
};

}  // namespace fennlow
