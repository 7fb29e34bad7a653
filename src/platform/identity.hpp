// Who the program runs as.
#pragma once

namespace fennlow::platform {

// True when the process runs with the system administrator's rights (root;
// containers and CI machines often do).
bool running_as_administrator();

}  // namespace fennlow::platform
