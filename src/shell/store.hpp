// The page's persistent key-value stores. Each store is one JSON object in
// its own file under the store folder (<app data>/stores/<name>); every
// change rewrites the file atomically (platform::replace_file: temporary
// file, fsync, rename), so a crash leaves either the old or the new
// contents, never a torn file. Values are stored compactly and capped in
// size (kMaxValueSize); nesting is limited when the file is read back.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lib/result.hpp"

namespace fennlow::shell {

class KeyValueStore {
 public:
  // The largest value `set` accepts, written compactly as JSON.
  static constexpr std::size_t kMaxValueSize = 4u << 20;
  // The largest store file read or written.
  static constexpr std::size_t kMaxStoreFile = 32u << 20;

  // Removes temporary files a killed write left in `folder`.
  explicit KeyValueStore(std::filesystem::path folder);

  // The value under `key`, or nullopt when the key is absent (a store that
  // was never written is empty).
  Result<std::optional<nlohmann::json>> get(const std::string& store, const std::string& key);
  Result<void> set(const std::string& store, const std::string& key, const nlohmann::json& value);
  // True when the key existed.
  Result<bool> remove(const std::string& store, const std::string& key);
  Result<std::vector<std::string>> keys(const std::string& store);

  const std::filesystem::path& folder() const { return folder_; }

  // A store name is one plain file name: letters, digits, '.', '-' and '_',
  // not starting with a dot, at most 128 characters.
  static Result<void> check_name(const std::string& store);

 private:
  Result<nlohmann::json> load(const std::string& store);
  Result<void> save(const std::string& store, const nlohmann::json& object);

  std::filesystem::path folder_;
  std::mutex mu_;
};

// The page's stores under <app data>/stores; null when that folder is unknown.
KeyValueStore* page_store();

}  // namespace fennlow::shell
