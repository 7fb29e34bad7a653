/*
 * Builds default Settings and replaces either package index from its environment variable when
 * that variable is set and non-empty.
 */
#include "python/settings.hpp"

#include <cstdlib>

namespace fennlow::python {

Settings Settings::from_environment() {
  Settings s;
  if (const char* v = std::getenv("FENNLOW_TORCH_INDEX_URL"); v && *v) s.torch_index = v;
  if (const char* v = std::getenv("FENNLOW_PIP_INDEX_URL"); v && *v) s.pip_mirror = v;
  return s;
}

}  // namespace fennlow::python
