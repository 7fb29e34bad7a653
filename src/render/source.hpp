#pragma once
// Transition sources: preparing a user's source, the text that is compiled,
// and turning the compiler's messages into lines of the user's source.
#include <string>
#include <string_view>
#include <vector>

namespace fennlow::render {

// Removes every "@fragment" and "@location(0)" and renames every
// "fn fs_main" to "fn transition_logic", so a stand-alone fragment entry
// becomes the transition function. Line breaks are kept, so line numbers
// of the prepared source equal those of the given one.
std::string prepare_source(std::string_view source);

// The shader module text for a prepared source: the common header, a line
// break, the prepared source.
std::string compiled_source(std::string_view prepared);

struct CompilerMessage {
  std::string type;     // "error", "warning" or "info"
  std::string message;
  long line = 0;        // 1-based line in the compiled text; 0 when unknown
};

// "Shader 编译错误" followed by one line per error, "[用户第N行] message",
// with N counted in the user's source; errors inside the common header are
// marked "[公共头第N行]", errors without a line "[行号未知]".
std::string format_compile_errors(const std::vector<CompilerMessage>& messages);

}  // namespace fennlow::render
