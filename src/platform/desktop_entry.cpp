/*
 * Reads desktop entry text with GLib's key-file parser and keeps only Exec, TryExec and Path from
 * the [Desktop Entry] group. desktop_entry_program then prefers TryExec, or else takes the first
 * word of Exec after exec_arguments has split it and stripped field codes. A bare name is resolved
 * on PATH.
 */
#include "platform/desktop_entry.hpp"

#include <glib.h>

#include <memory>

#include "platform/env.hpp"
#include "platform/file.hpp"

namespace fennlow::platform {

namespace fs = std::filesystem;

namespace {

// Lets unique_ptr free the GKeyFile on every return path of parse_desktop_entry, including a
// failed load.
struct KeyFileDeleter {
  void operator()(GKeyFile* f) const { g_key_file_free(f); }
};

// Copies the GLib-allocated value into a std::string and frees it; a missing key or any lookup
// error, whose GError is discarded, becomes nullopt.
std::optional<std::string> string_value(GKeyFile* file, const char* key) {
  gchar* v = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
  if (!v) return std::nullopt;
  std::string out(v);
  g_free(v);
  return out;
}

// Field codes of the desktop entry format. Deprecated ones (%d, %D, %n, %N,
// %v, %m) are removed like the rest.
bool is_field_code(char c) {
  switch (c) {
    case 'f': case 'F': case 'u': case 'U': case 'd': case 'D': case 'n':
    case 'N': case 'i': case 'c': case 'k': case 'v': case 'm':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<DesktopEntry> parse_desktop_entry(std::string_view content) {
  std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), content.data(), content.size(), G_KEY_FILE_NONE,
                                 nullptr)) {
    return std::nullopt;
  }
  if (!g_key_file_has_group(file.get(), G_KEY_FILE_DESKTOP_GROUP)) return std::nullopt;
  DesktopEntry entry;
  entry.exec = string_value(file.get(), G_KEY_FILE_DESKTOP_KEY_EXEC);
  entry.try_exec = string_value(file.get(), G_KEY_FILE_DESKTOP_KEY_TRY_EXEC);
  entry.path = string_value(file.get(), G_KEY_FILE_DESKTOP_KEY_PATH);
  return entry;
}

std::optional<DesktopEntry> read_desktop_entry(const fs::path& file) {
  auto content = read_regular_file<std::string>(file.string());
  if (!content) return std::nullopt;
  return parse_desktop_entry(*content);
}

std::optional<std::vector<std::string>> exec_arguments(const std::string& exec) {
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr)) {
    // g_shell_parse_argv refuses an empty or blank line; that is no program,
    // not a quoting fault.
    if (exec.find_first_not_of(" \t\n") == std::string::npos) return std::vector<std::string>{};
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (gint i = 0; i < argc; ++i) {
    std::string arg(argv[i]);
    std::string expanded;
    // Starts true for a non-empty word and turns false once a literal character or %% is kept, so
    // the word %U vanishes while a%U becomes a; an empty quoted word '' stays as an empty
    // argument.
    bool only_codes = !arg.empty();
    for (std::size_t k = 0; k < arg.size(); ++k) {
      // A lone % at the end of a word fails k + 1 < size and is kept literally; an unknown code
      // such as %x keeps both characters.
      if (arg[k] == '%' && k + 1 < arg.size()) {
        char c = arg[k + 1];
        if (c == '%') {
          expanded.push_back('%');
          only_codes = false;
          ++k;
          continue;
        }
        if (is_field_code(c)) {
          ++k;
          continue;
        }
      }
      expanded.push_back(arg[k]);
      only_codes = false;
    }
    if (only_codes) continue;
    out.push_back(std::move(expanded));
  }
  g_strfreev(argv);
  return out;
}

std::optional<fs::path> desktop_entry_program(const DesktopEntry& entry) {
  std::string program;
  if (entry.try_exec && !entry.try_exec->empty()) {
    program = *entry.try_exec;
  } else if (entry.exec) {
    auto args = exec_arguments(*entry.exec);
    if (!args || args->empty()) return std::nullopt;
    program = args->front();
  }
  // Reached with an empty program when TryExec is empty and Exec is absent, or when Exec's first
  // argument is an empty string.
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return fs::path(program);
  return find_executable(program);
}

}  // namespace fennlow::platform
