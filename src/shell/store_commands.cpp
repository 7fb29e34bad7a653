// host.store.*: the page's persistent key-value stores under
// <app data>/stores.
#include <memory>
#include <mutex>

#include "platform/paths.hpp"
#include "shell/commands.hpp"
#include "shell/store.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::shell {

// call_once runs the creation exactly once, even when several commands arrive together. If the app
// data folder is unknown, store stays null, and every later call also returns null without trying
// again.
KeyValueStore* page_store() {
  static std::unique_ptr<KeyValueStore> store;
  static std::once_flag once;
  std::call_once(once, [] {
    if (auto data = platform::app_data_dir()) store = std::make_unique<KeyValueStore>(*data / "stores");
  });
  return store.get();
}

namespace {

constexpr const char* kNoDataDir = "无法确定应用数据目录";

}  // namespace

CommandResult store_get_command(CallContext& ctx) {
  KeyValueStore* store = page_store();
  if (!store) return CommandResult::error(kNoDataDir);
  auto value = store->get(ctx.args.text("store"), ctx.args.text("key"));
  if (!value) return CommandResult::error(value.failure());
  // An absent key answers JSON null, the same as a key whose stored value is null.
  return CommandResult::ok(value->value_or(nullptr));
}

CommandResult store_set_command(CallContext& ctx) {
  KeyValueStore* store = page_store();
  if (!store) return CommandResult::error(kNoDataDir);
  return CommandResult::of(store->set(ctx.args.text("store"), ctx.args.text("key"), ctx.args.json("value")));
}

CommandResult store_delete_command(CallContext& ctx) {
  KeyValueStore* store = page_store();
  if (!store) return CommandResult::error(kNoDataDir);
  auto existed = store->remove(ctx.args.text("store"), ctx.args.text("key"));
  if (!existed) return CommandResult::error(existed.failure());
  // Answers whether the key existed; a failed read or write becomes an error instead.
  return CommandResult::ok(*existed);
}

CommandResult store_keys_command(CallContext& ctx) {
  KeyValueStore* store = page_store();
  if (!store) return CommandResult::error(kNoDataDir);
  auto keys = store->keys(ctx.args.text("store"));
  if (!keys) return CommandResult::error(keys.failure());
  // The keys arrive in the store's alphabetical order.
  return CommandResult::ok(Json(*keys));
}

}  // namespace fennlow::shell
