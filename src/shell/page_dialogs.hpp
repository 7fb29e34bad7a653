// File dialogs drawn by the page itself, for a host without a desktop
// (--serve in a plain browser). host.dialog.open and host.dialog.save ask
// the connected pages with the event "page-dialog" {id, kind, options} and
// wait, like a native dialog, until a page answers with host.dialog.answer.
// The answer comes back through the same dialog commands as a native pick.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "lib/result.hpp"

namespace fennlow {
class EventBus;
}

namespace fennlow::shell {

// From now on, file dialogs are asked of the pages on `events` (null: no
// longer; `events` must outlive its use).
void use_page_dialogs(EventBus* events);
bool page_dialogs_in_use();

// Asks the pages; the answer's value (null when cancelled). Fails when no
// page answers within `patience`.
Result<nlohmann::ordered_json> ask_page_dialog(const std::string& kind, const nlohmann::ordered_json& options,
                                               std::chrono::seconds patience = std::chrono::hours(1));

// Delivers a page's answer; an error when no dialog `id` waits.
Result<void> answer_page_dialog(long long id, const nlohmann::ordered_json& value);

}  // namespace fennlow::shell
