// Shared records registered at start-up, fetched by type.
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace fennlow {

// Shared records registered at start-up (AppState, RmbgState, PythonManager,
// ...), fetched by type. Registration happens before the first call; lookups
// are read-only afterwards.
class SharedRegistry {
 public:
  template <class T>
  void put(std::shared_ptr<T> value) {
    items_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> get() const {
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace fennlow
