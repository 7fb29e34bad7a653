/*
 * Builds seeded fuzz texts from a 64-bit Mersenne Twister, so one seed always gives the same
 * sequence: random JSON with edge-case scalars, deep nesting, and mutations of known inputs.
 */
#include "ipc/fuzz/generator.hpp"

#include <cstdint>
#include <cstdlib>

namespace fennlow::ipc::fuzz {

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  // Unset or empty gives the fallback; text without leading digits gives 0 from strtoull.
  return v && *v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

std::string random_json(Rng& rng, int depth, int max_depth, const std::vector<std::string>& keys) {
  static const std::vector<std::string> kDecoderKeys = {"path", "data",    "input", "bytes", "value", "names",
                                                        "flag", "n",       "options", "cmd", "id"};
  const std::vector<std::string>& names = keys.empty() ? kDecoderKeys : keys;
  // At max_depth only the six scalar cases can come up, which ends the recursion; below it,
  // objects (7, 8) are twice as likely as arrays (6).
  const unsigned pick = rng() % (depth >= max_depth ? 6 : 9);
  switch (pick) {
    case 0: return "null";
    case 1: return rng() % 2 ? "true" : "false";
    // Integers from -100 to 499, around the edges of the byte range.
    case 2: return std::to_string(static_cast<std::int64_t>(rng() % 600) - 100);
    // Exponents past 308 overflow a double.
    case 3: return "1.5e" + std::to_string(rng() % 400);
    case 4: return "\"s\\u00e9\\n" + std::string(rng() % 4, 'x') + "\"";
    // Blob indexes 0 to 3, whether or not that many blobs exist.
    case 5: return "{\"$blob\":" + std::to_string(rng() % 4) + "}";
    case 6: {
      std::string s = "[";
      for (unsigned i = 0, n = rng() % 5; i < n; ++i) s += (i ? "," : "") + random_json(rng, depth + 1, max_depth, keys);
      return s + "]";
    }
    default: {
      std::string s = "{";
      for (unsigned i = 0, n = rng() % 5; i < n; ++i) {
        s += std::string(i ? "," : "") + "\"" + names[rng() % names.size()] + "\":" +
             random_json(rng, depth + 1, max_depth, keys);
      }
      return s + "}";
    }
  }
}

std::string deep_json(Rng& rng) {
  const std::size_t n = 400 + rng() % 4000;
  const bool objects = rng() % 2;
  std::string open;
  for (std::size_t i = 0; i < n; ++i) open += objects ? "{\"a\":" : "[";
  std::string close(n, objects ? '}' : ']');
  if (rng() % 3 == 0) close.resize(close.size() / 2);  // unterminated
  return open + "1" + close;
}

void mutate(Rng& rng, std::string& s, const std::vector<std::string>& pool, std::size_t from) {
  static const char* tokens[] = {"[", "]", "{", "}", "\"", ":", ",", "\n", "0", "255", "256", "-1", "1e999",
                                 "\\", "\\u0000", "{\"$blob\":0}", "\"cmd\":", "\"id\":", "null", "\xff\xff\xff\x7f"};
  for (unsigned m = 0, n = 1 + rng() % 6; m < n; ++m) {
    // Edits land at or after from, so the prefix stays except for the selector edit below; with
    // from 1 and length 10, at is 1 to 9.
    const std::size_t at = s.size() > from ? from + rng() % (s.size() - from) : s.size();
    switch (rng() % 6) {
      case 0:
        if (at < s.size()) s[at] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(at, tokens[rng() % (sizeof tokens / sizeof *tokens)]);
        break;
      case 2:
        if (at < s.size()) s.erase(at, rng() % 16);
        break;
      case 3:
        if (at < s.size()) s.insert(at, s.substr(at, rng() % 64));
        break;
      case 4: {
        const std::string& other = pool[rng() % pool.size()];
        // Splices in a tail of another pool input, starting at or after its own from.
        if (other.size() > from) s.insert(at, other.substr(from + rng() % (other.size() - from)));
        break;
      }
      default:
        if (from == 1 && !s.empty()) s[0] = static_cast<char>(rng());  // another form, other cuts
    }
  }
  // Caps the growth from repeated inserts at 400,000 bytes.
  if (s.size() > 400000) s.resize(400000);
}

}  // namespace fennlow::ipc::fuzz
