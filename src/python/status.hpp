// Success without a value, or an error text.
#pragma once

#include "lib/result.hpp"

namespace fennlow::python {

struct Done {};
using Status = Result<Done>;

}  // namespace fennlow::python
