// Grants for /local made where the person chose something: dialogs (every
// chooser answers through grant_picked) and the projects they open.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "lib/access/path_grants.hpp"
#include "lib/commands/json_parse.hpp"
#include "platform/file.hpp"
#include "shell/commands.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::shell {

namespace {

constexpr std::string_view kAutosaveSuffix = ".autosave";

// Every string inside `value`, however deep (the document is depth-limited).
void collect_texts(const Json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array() || value.is_object()) {
    for (const auto& item : value) collect_texts(item, out);
  }
}

}  // namespace

void grant_picked(const SharedRegistry& shared, const Json& answer) {
  auto grants = shared.get<PathGrants>();
  if (!grants) return;
  std::vector<std::string> paths;
  if (answer.is_string()) {
    paths.push_back(answer.get<std::string>());
  } else if (answer.is_array()) {
    for (const auto& p : answer) {
      if (p.is_string()) paths.push_back(p.get<std::string>());
    }
  }
  if (!paths.empty()) grants->grant(paths);
}

CommandResult grant_project_media_command(CallContext& ctx) {
  auto grants = ctx.shared.get<PathGrants>();
  if (!grants) return CommandResult::ok(0);
  const std::string& path = ctx.args.text("path");
  // The project was handed over by the person (its autosave stands in for
  // it after a crash).
  std::string project = path;
  if (project.size() > kAutosaveSuffix.size() &&
      project.compare(project.size() - kAutosaveSuffix.size(), kAutosaveSuffix.size(), kAutosaveSuffix) == 0 &&
      !grants->granted(project)) {
    project.resize(project.size() - kAutosaveSuffix.size());
  }
  if (auto allowed = grants->check(project); !allowed) return CommandResult::error(allowed.error());
  auto text = platform::read_regular_file<std::string>(path, 64u << 20);
  if (!text) return CommandResult::error("无法读取工程文件: " + text.error());
  auto doc = parse_json_limited<Json>(*text);
  if (!doc) return CommandResult::error("工程文件不是有效的 JSON: " + doc.error());
  // Only existing files it names, as absolute paths: a project cannot hand
  // out a whole folder.
  std::vector<std::string> texts, media;
  collect_texts(*doc, texts);
  for (auto& t : texts) {
    std::error_code ec;
    if (t.empty() || platform::has_nul(t) || !std::filesystem::path(t).is_absolute()) continue;
    if (std::filesystem::is_regular_file(t, ec)) media.push_back(std::move(t));
  }
  grants->grant(media);
  return CommandResult::ok(media.size());
}

}  // namespace fennlow::shell
