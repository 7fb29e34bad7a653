#pragma once
// The transition registry: built-in and registered transitions by id, with
// their prepared sources and whether their pipeline has been built.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fennlow::render {

inline constexpr std::string_view kCustomSlotId = "99";

struct TransitionEntry {
  std::string id;
  std::string key;
  std::string name;
  std::string desc;
  std::string source;  // prepared (transition_logic form)
  bool is_private = false;
  bool compiled = false;
};

class TransitionRegistry {
 public:
  TransitionRegistry();  // holds the four built-ins

  // Adds or replaces the entry under id (is_private true, source prepared).
  // The caller builds its pipeline first and only then registers it.
  void register_transition(std::string id, std::string key, std::string name, std::string desc,
                           std::string_view shader_src, bool compiled);

  const TransitionEntry* find(std::string_view id) const;
  void mark_compiled(std::string_view id);

  // The custom slot "99": not an entry, not listed.
  bool custom_ready() const { return custom_ready_; }
  void set_custom_ready() { custom_ready_ = true; }

  // [{id, key, name, desc, is_private}] as JSON text.
  std::string types_json() const;
  // "WGPU Transition Manager 状态汇总" and one line per entry.
  std::string info_text() const;
  std::vector<const TransitionEntry*> entries() const;

 private:
  std::map<std::string, TransitionEntry, std::less<>> entries_;
  bool custom_ready_ = false;
};

}  // namespace fennlow::render
