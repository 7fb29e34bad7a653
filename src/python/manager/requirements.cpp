/*
 * Accepts requirements.txt text only when every non-blank line is a plain dependency: a project
 * name, optional extras, optional version specifiers (optionally parenthesised) and an optional
 * environment marker. Anything else is refused with its line number. A small cursor class walks
 * each line, and marker text is checked by character class alone. Project names are normalized so
 * two pip list snapshots can be keyed alike and compared for new or changed packages.
 */
#include "python/manager/requirements.hpp"

#include <algorithm>
#include <cctype>

#include "lib/commands/json_parse.hpp"

namespace fennlow::python {

namespace {

bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool space(char c) { return c == ' ' || c == '\t'; }

// '\r' is trimmed too, so CRLF files read like LF ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (space(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (space(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A comment starts at '#' at the start of the line or after white space.
std::string_view without_comment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A '#' inside a token, as in "pkg#x", is kept and later makes the line fail to parse.
    if (line[i] == '#' && (i == 0 || space(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool done() const { return i_ >= s_.size(); }
  // Returns '\0' at the end, so callers may peek without checking done().
  char peek() const { return done() ? '\0' : s_[i_]; }
  void skip_space() {
    while (!done() && space(s_[i_])) ++i_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // A project name: letters and digits, with '.', '_' or '-' inside.
  bool name() {
    // The first character must be alphanumeric, which also guarantees one was consumed before
    // s_[i_ - 1] is read.
    if (!alnum(peek())) return false;
    while (!done() && (alnum(s_[i_]) || s_[i_] == '.' || s_[i_] == '_' || s_[i_] == '-')) ++i_;
    // A trailing separator fails: "my-pkg-" ends on '-'.
    return alnum(s_[i_ - 1]);
  }
  // ~= == != <= >= < > ===, then a version (wildcards and local labels too).
  bool specifier() {
    // Longer operators come first, so "===" is not read as "==" and "<=" not as "<".
    static const char* const ops[] = {"===", "~=", "==", "!=", "<=", ">=", "<", ">"};
    for (const char* op : ops) {
      const std::string_view o(op);
      if (s_.substr(i_, o.size()) == o) {
        i_ += o.size();
        skip_space();
        const std::size_t start = i_;
        while (!done() && (alnum(s_[i_]) || std::string_view(".*+!_-").find(s_[i_]) != std::string_view::npos)) ++i_;
        // An operator with no version after it, like a bare ">=", fails.
        return i_ > start;
      }
    }
    return false;
  }
  std::string_view rest() const { return s_.substr(std::min(i_, s_.size())); }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// An environment marker: names, comparisons, quoted values, and/or/not/in,
// parentheses. Nothing in it can name a place.
bool plain_marker(std::string_view m) {
  if (trim(m).empty()) return false;
  char quote = 0;
  // Inside quotes only letters, digits, space and "._-+*" may appear; outside them also '<', '>',
  // '=', '!', '~' and parentheses, so slashes, colons and '@' never pass.
  for (char c : m) {
    if (quote) {
      if (c == quote) quote = 0;
      else if (!(alnum(c) || std::string_view(" ._-+*").find(c) != std::string_view::npos)) return false;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (!(alnum(c) || space(c) || std::string_view("._<>=!~()").find(c) != std::string_view::npos)) return false;
  }
  // An unclosed quote fails.
  return quote == 0;
}

bool plain_requirement(std::string_view line) {
  Reader r(line);
  if (!r.name()) return false;
  r.skip_space();
  if (r.take('[')) {
    do {
      r.skip_space();
      if (!r.name()) return false;
      r.skip_space();
    } while (r.take(','));
    if (!r.take(']')) return false;
    r.skip_space();
  }
  // "name (>=1.0)" is accepted; the closing parenthesis is required only when an opening one was
  // taken.
  const bool parenthesised = r.take('(');
  r.skip_space();
  // Without a specifier, the line may end, go straight to a marker or close the parenthesis.
  if (r.peek() != ';' && !r.done() && r.peek() != ')') {
    do {
      r.skip_space();
      if (!r.specifier()) return false;
      r.skip_space();
    } while (r.take(','));
  }
  if (parenthesised && !r.take(')')) return false;
  r.skip_space();
  if (r.done()) return true;
  if (!r.take(';')) return false;
  // Example: "requests[socks] >=2.0,<3 ; python_version < \"3.12\"" passes name, one extra, two
  // specifiers and then the marker.
  return plain_marker(r.rest());
}

}  // namespace

Result<std::vector<std::string>> plain_requirements(std::string_view text) {
  std::vector<std::string> out;
  std::size_t number = 0;
  // The number == 0 test lets empty text run the loop once and return an empty list.
  while (!text.empty() || number == 0) {
    // Every line counts, blank and comment lines included, so the error names the line as the file
    // shows it.
    ++number;
    const std::size_t nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    const std::string_view line = trim(without_comment(raw));
    if (line.empty()) {
      if (text.empty()) break;
      continue;
    }
    if (!plain_requirement(line)) {
      return Error{"requirements.txt 第 " + std::to_string(number) +
                   " 行不是普通的依赖声明（只接受包名、extras、版本约束和环境标记，不接受选项、网址或路径）: " +
                   std::string(trim(raw))};
    }
    // The stored line is trimmed and has no comment, unlike the raw text quoted in errors.
    out.emplace_back(line);
    if (text.empty()) break;
  }
  return out;
}

// Runs of '-', '_' and '.' collapse to one '-', and leading or trailing ones vanish: "Foo__Bar."
// gives "foo-bar".
std::string normalized_name(std::string_view name) {
  std::string out;
  bool sep = false;
  for (char c : name) {
    if (c == '-' || c == '_' || c == '.') {
      sep = true;
      continue;
    }
    if (sep && !out.empty()) out += '-';
    sep = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

Result<Installed> parse_pip_list(const std::string& json) {
  auto parsed = parse_json_limited<nlohmann::json>(json);
  if (!parsed || !parsed->is_array()) return Error{"pip list 的输出无法解析"};
  const nlohmann::json& list = *parsed;
  Installed out;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    auto name = item.find("name");
    auto version = item.find("version");
    if (name == item.end() || !name->is_string()) continue;
    const std::string n = name->get<std::string>();
    // The value keeps the name as pip printed it plus its version; when two entries normalize
    // alike, the later one wins.
    out[normalized_name(n)] = n + (version != item.end() && version->is_string() ? " " + version->get<std::string>() : "");
  }
  return out;
}

std::vector<std::string> added_packages(const Installed& before, const Installed& after) {
  std::vector<std::string> out;
  for (const auto& [key, shown] : after) {
    auto it = before.find(key);
    // A package counts as added when its key is new or its shown name and version differ, so
    // upgrades appear too; the list is sorted by shown text.
    if (it == before.end() || it->second != shown) out.push_back(shown);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace fennlow::python
