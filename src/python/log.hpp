// Progress lines go to standard output, failures that do not fail a command
// to standard error; each line is flushed at once.
#pragma once

#include <string_view>

namespace fennlow::python {

void log_out(std::string_view text);
void log_err(std::string_view text);

}  // namespace fennlow::python
