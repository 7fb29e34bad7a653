// Success without a value, or an error text.
#pragma once

#include "lib/result.hpp"

namespace fennlow::python {

using Status = Result<void>;

}  // namespace fennlow::python
