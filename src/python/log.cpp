/*
 * Writes text unchanged to standard output or error and flushes at once, so each line appears
 * immediately.
 */
#include "python/log.hpp"

#include <cstdio>

namespace fennlow::python {

namespace {
void write(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}
}  // namespace

void log_out(std::string_view text) { write(stdout, text); }
void log_err(std::string_view text) { write(stderr, text); }

}  // namespace fennlow::python
