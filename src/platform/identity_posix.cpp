/*
 * Judges by the effective user id, which is 0 for root.
 */
#include <unistd.h>

#include "platform/identity.hpp"

namespace fennlow::platform {

bool running_as_administrator() { return ::geteuid() == 0; }

}  // namespace fennlow::platform
