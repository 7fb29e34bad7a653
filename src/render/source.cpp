/*
 * Turns a user's transition text into module text and maps compiler errors back to the user's
 * lines. A source goes through prepare_source when registered and through compiled_source before
 * compiling. format_compile_errors then uses the header's line count to split each error's line
 * between header and user.
 */
#include "render/source.hpp"

#include "render/shaders.hpp"

namespace fennlow::render {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Moves past the inserted text so that later finds start after the replacement.
    pos += to.size();
  }
}

}  // namespace

std::string prepare_source(std::string_view source) {
  std::string s(source);
  // Each replacement drops or swaps text within a line only, so the line numbers stay the same.
  replace_all(s, "@fragment", "");
  replace_all(s, "@location(0)", "");
  replace_all(s, "fn fs_main", "fn transition_logic");
  return s;
}

std::string compiled_source(std::string_view prepared) {
  std::string out(common_header());
  out += '\n';
  out += prepared;
  return out;
}

std::string format_compile_errors(const std::vector<CompilerMessage>& messages) {
  std::string out = "Shader 编译错误";
  const long header = header_line_count();
  for (const CompilerMessage& m : messages) {
    if (m.type != "error") continue;
    out += '\n';
    if (m.line <= 0) {
      out += "[行号未知] ";
    } else if (m.line <= header) {
      out += "[公共头第" + std::to_string(m.line) + "行] ";
    } else {
      out += "[用户第" + std::to_string(m.line - header) + "行] ";
    }
    out += m.message;
  }
  return out;
}

}  // namespace fennlow::render
