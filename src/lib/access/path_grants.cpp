/*
 * Keeps the granted paths in memory twice: a set for lookup and a deque for age order, which is
 * mirrored to a JSON file. The constructor loads that file. grant resolves each text, refreshes or
 * adds it, drops the oldest beyond max_grants_ and saves. check resolves the asked path and
 * accepts it when the path, or any folder above it, is an explicit grant or one of the program's
 * folders. mu_ guards the set and the deque for grant, check and explicit_grants.
 */
#include "lib/access/path_grants.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/commands/json_parse.hpp"
#include "lib/log/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file.hpp"

namespace fennlow {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"Access"};

// The absolute path with links and dot segments resolved as far as the
// path exists.
std::string resolved(const std::string& path) {
  std::error_code ec;
  // Relative paths are made absolute against the current directory; a failure gives the empty
  // string, which grant skips and check rejects.
  fs::path abs = fs::absolute(fs::path(path), ec);
  if (ec) return {};
  fs::path canon = fs::weakly_canonical(abs, ec);
  // When canonicalising fails, the lexically normalised absolute path is used instead, with links
  // left unresolved.
  if (ec) return abs.lexically_normal().string();
  std::string text = canon.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// `path` itself and each folder above it, nearest first.
std::vector<std::string> self_and_parents(const std::string& path) {
  std::vector<std::string> out;
  std::string p = path;
  // For "/a/b" this yields "/a/b", "/a", "/"; a text with no slash yields only itself.
  for (;;) {
    out.push_back(p);
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || p == "/") break;
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
  return out;
}

}  // namespace

PathGrants::PathGrants(fs::path store, Roots own_folders, std::size_t max_grants)
    : store_(std::move(store)), own_folders_(std::move(own_folders)), max_grants_(max_grants) {
  load();
}

void PathGrants::grant(const std::vector<std::string>& paths) {
  std::lock_guard lock(mu_);
  bool changed = false;
  for (const auto& raw : paths) {
    if (raw.empty() || platform::has_nul(raw)) continue;
    // The extended-length prefix of a Windows path, which the plug-ins drop
    // before they load the file.
    constexpr std::string_view kLongPrefix = "\\\\?\\";
    // Stored resolved, so check compares resolved text with resolved text.
    std::string p = resolved(raw.rfind(kLongPrefix, 0) == 0 ? raw.substr(kLongPrefix.size()) : raw);
    if (p.empty()) continue;
    if (set_.count(p)) {
      // Used again: it moves to the end, last to be dropped.
      for (auto it = order_.begin(); it != order_.end(); ++it) {
        if (*it == p) {
          order_.erase(it);
          break;
        }
      }
    } else {
      set_.insert(p);
    }
    order_.push_back(std::move(p));
    changed = true;
  }
  // Oldest grants fall off the front until at most max_grants_ remain; the file is rewritten only
  // when some path was accepted.
  while (order_.size() > max_grants_) {
    set_.erase(order_.front());
    order_.pop_front();
  }
  if (changed) save();
}

Result<void> PathGrants::check(const std::string& path) const {
  if (path.empty() || platform::has_nul(path)) return Error{"not a usable path"};
  // Resolution runs outside the lock; only the set lookup is guarded.
  const std::string p = resolved(path);
  if (p.empty()) return Error{"not a usable path: " + path};
  const auto candidates = self_and_parents(p);
  {
    std::lock_guard lock(mu_);
    for (const auto& c : candidates) {
      if (set_.count(c)) return {};
    }
  }
  if (own_folders_) {
    // The program's folders are fetched and resolved afresh on each check; a path matches when a
    // folder equals the path itself or one of its parents.
    for (const auto& folder : own_folders_()) {
      if (folder.empty()) continue;
      const std::string root = resolved(folder.string());
      for (const auto& c : candidates) {
        if (c == root) return {};
      }
    }
  }
  return Error{path + " has not been opened in this program: choose it in a file dialog or drop it on the window"};
}

std::vector<std::string> PathGrants::explicit_grants() const {
  std::lock_guard lock(mu_);
  return {order_.begin(), order_.end()};
}

void PathGrants::load() {
  // Runs from the constructor without taking mu_; an empty store path or a missing file leaves the
  // grants empty.
  if (store_.empty()) return;
  std::error_code ec;
  if (!fs::exists(store_, ec)) return;
  // Reads at most 64 MiB; read and parse failures only log and leave the list empty.
  auto content = platform::read_regular_file<std::string>(store_.string(), 64u << 20);
  if (!content) {
    kLog.warn("无法读取授权路径列表: " + content.error());
    return;
  }
  auto doc = parse_json_limited<nlohmann::json>(*content);
  if (!doc || !doc->is_object() || !doc->contains("paths") || !(*doc)["paths"].is_array()) {
    kLog.warn("授权路径列表已损坏，已忽略: " + store_.string());
    return;
  }
  for (const auto& p : (*doc)["paths"]) {
    if (!p.is_string()) continue;
    std::string text = p.get<std::string>();
    // Stored entries are taken as written, not resolved again; empty and repeated entries are
    // skipped, so the first occurrence keeps its place.
    if (text.empty() || set_.count(text)) continue;
    set_.insert(text);
    order_.push_back(std::move(text));
  }
  while (order_.size() > max_grants_) {
    set_.erase(order_.front());
    order_.pop_front();
  }
}

void PathGrants::save() const {
  if (store_.empty()) return;
  // grant calls this while holding mu_; the list is written oldest first, so the age order
  // survives a restart.
  nlohmann::json doc = {{"paths", nlohmann::json(std::vector<std::string>(order_.begin(), order_.end()))}};
  const std::string text = doc.dump(1) + "\n";
  std::error_code ec;
  // A failure to create the parent folder is ignored here; only the failure of replace_file is
  // logged.
  fs::create_directories(store_.parent_path(), ec);
  if (auto written = platform::replace_file(store_.string(), text.data(), text.size()); !written) {
    kLog.warn("无法保存授权路径列表: " + written.error());
  }
}

}  // namespace fennlow
