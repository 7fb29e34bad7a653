/*
 * Keeps transitions in a map ordered by id, seeded from the built-in table, and answers lookups
 * and listings from it. Built-ins keep their source as given. register_transition passes its
 * source through prepare_source and marks the entry private. Both listings walk the map in id
 * order.
 */
#include "render/registry.hpp"

#include <nlohmann/json.hpp>

#include "render/shaders.hpp"
#include "render/source.hpp"

namespace fennlow::render {

TransitionRegistry::TransitionRegistry() {
  std::size_t n = 0;
  const BuiltinTransition* builtins = builtin_transitions(n);
  for (std::size_t i = 0; i < n; ++i) {
    const BuiltinTransition& b = builtins[i];
    TransitionEntry e{std::string(b.id), std::string(b.key), std::string(b.name),
                      std::string(b.desc), std::string(b.source), false, false};
    entries_.emplace(e.id, std::move(e));
  }
}

void TransitionRegistry::register_transition(std::string id, std::string key, std::string name,
                                             std::string desc, std::string_view shader_src,
                                             bool compiled) {
  // id is copied here because it is moved into the map key on the next line.
  TransitionEntry e{id, std::move(key), std::move(name), std::move(desc),
                    prepare_source(shader_src), true, compiled};
  // insert_or_assign replaces any entry with the same id, including a built-in.
  entries_.insert_or_assign(std::move(id), std::move(e));
}

const TransitionEntry* TransitionRegistry::find(std::string_view id) const {
  // The std::less<> comparator allows lookup by string_view without building a string.
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

void TransitionRegistry::mark_compiled(std::string_view id) {
  auto it = entries_.find(id);
  // An unknown id is ignored.
  if (it != entries_.end()) it->second.compiled = true;
}

std::vector<const TransitionEntry*> TransitionRegistry::entries() const {
  std::vector<const TransitionEntry*> out;
  out.reserve(entries_.size());
  for (const auto& [id, e] : entries_) out.push_back(&e);
  return out;
}

std::string TransitionRegistry::types_json() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [id, e] : entries_) {
    list.push_back({{"id", e.id}, {"key", e.key}, {"name", e.name}, {"desc", e.desc},
                    {"is_private", e.is_private}});
  }
  // The replace handler keeps invalid UTF-8 in registered text from throwing during dump.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string TransitionRegistry::info_text() const {
  std::string out = "WGPU Transition Manager 状态汇总";
  for (const auto& [id, e] : entries_) {
    out += "\n  [" + e.id + "] " + e.key + " - " + (e.compiled ? "✅ 已编译" : "⏳ 待编译");
  }
  return out;
}

}  // namespace fennlow::render
