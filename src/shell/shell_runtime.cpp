#include "shell/shell_runtime.hpp"

#include <atomic>

namespace fennlow::shell {

namespace {
std::atomic<ShellRuntime*> g_runtime{nullptr};
}

ShellRuntime* current_runtime() { return g_runtime.load(); }
void set_current_runtime(ShellRuntime* runtime) { g_runtime.store(runtime); }

}  // namespace fennlow::shell
