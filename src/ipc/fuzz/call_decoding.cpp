/*
 * Runs one fuzz input through a static two-row command table. Byte 0 picks the case and how many
 * trailing bytes set the piece sizes; the rest is fed in those pieces to a body decoder and
 * dispatched, or, in case 4, split into a request line and routed.
 */
#include "ipc/fuzz/call_decoding.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "ipc/body_decoder.hpp"
#include "ipc/byte_paths.hpp"
#include "ipc/call_support.hpp"
#include "ipc/request_route.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/executors.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::ipc::fuzz {

namespace {

// Touches what a handler would read, so a wrongly typed value would show.
CommandResult read_all(CallContext& ctx) {
  // path is read with no presence check; every other argument is read only when present.
  Json out = Json::array();
  out.push_back(ctx.args.text("path"));
  if (ctx.args.has("flag")) out.push_back(ctx.args.boolean("flag"));
  if (ctx.args.has("n")) out.push_back(ctx.args.number("n"));
  if (ctx.args.has("data")) out.push_back(ctx.args.bytes("data").size());
  if (ctx.args.has("names")) out.push_back(ctx.args.texts("names"));
  if (ctx.args.has("options")) out.push_back(ctx.args.json("options"));
  if (ctx.args.has("value")) out.push_back(ctx.args.json("value"));
  return CommandResult::ok(out);
}

// Follows input.data.bytes by hand and decodes it with ctx.decode_bytes, returning an error result
// at each missing step instead of throwing.
CommandResult nested_bytes(CallContext& ctx) {
  if (!ctx.args.has("input")) return CommandResult::ok();
  const Json& input = ctx.args.json("input");
  auto data = input.find("data");
  if (data == input.end() || !data->is_object()) return CommandResult::error("no data");
  auto bytes = data->find("bytes");
  if (bytes == data->end()) return CommandResult::error("no bytes");
  auto decoded = ctx.decode_bytes(*bytes);
  return decoded ? CommandResult::ok(decoded->size()) : CommandResult::error(decoded.failure());
}

const std::vector<CommandSpec>& rows() {
  using enum ArgType;
  // all_types has one argument of each type; nested_image declares bytes at input.data.bytes, so
  // byte_paths gives it {input, data, bytes}.
  static const std::vector<CommandSpec> table = {
      {"all_types",
       {{"path", Path}, {"flag", Bool, true}, {"n", Number, true}, {"data", Bytes, true}, {"names", TextArray, true},
        {"options", Object, true}, {"value", Any, true}},
       CommandKind::Sync, read_all},
      {"nested_image", {{"input", Object, true, "data.bytes"}}, CommandKind::Sync, nested_bytes},
  };
  return table;
}

// Members initialise in declaration order, so the registry and both executors exist before the
// dispatcher that takes them.
struct Fixture {
  SharedRegistry shared;
  SerialExecutor cmd{"fuzz-cmd"};
  TaskPool pool{"fuzz-worker", 1};
  Dispatcher dispatcher{{&rows()}, shared, cmd, pool};
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void run_call(const std::string& name, Result<DecodedBody> body) {
  if (!body) return;
  auto input = to_call_input(std::move(*body));
  if (!input) return;
  const CommandSpec* row = fixture().dispatcher.find(name);
  // A socket command not in the table runs as all_types, so its arguments are still decoded.
  if (!row) row = &rows()[0];
  CommandResult r = fixture().dispatcher.run(*row, std::move(*input));
  if (!r.is_error() && !r.is_bytes()) (void)dump_json(r.json());
}

// Feeds `body` in pieces whose sizes come from `cuts`.
Result<DecodedBody> feed_in_pieces(BodyForm form, std::string_view body, std::string_view cuts, const CommandSpec* row) {
  auto decoder = make_body_decoder(form, byte_paths(row ? row : &rows()[0]));
  // The first cut byte adds up to 255,000 to the expected size (byte 3 adds 3,000).
  decoder->expect(body.size() + (cuts.empty() ? 0 : static_cast<unsigned char>(cuts[0]) * 1000u));
  std::size_t at = 0, cut = 0;
  while (at < body.size()) {
    // No cuts: one feed. Otherwise pieces of 1 to 64 bytes, cycling through the cut bytes; cut
    // byte 200 gives 1 + 200 % 64 = 9.
    std::size_t n = cuts.empty() ? body.size() : 1 + static_cast<unsigned char>(cuts[cut++ % cuts.size()]) % 64;
    n = std::min(n, body.size() - at);
    decoder->feed(body.data() + at, n);
    at += n;
  }
  return decoder->finish();
}

}  // namespace

void decode_one(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned selector = data[0];
  // A few bytes at the end say where pieces are cut.
  const std::size_t cut_len = std::min<std::size_t>(all.size(), selector & 7);
  const std::string_view cuts = all.substr(all.size() - cut_len);
  const std::string_view input = all.substr(0, all.size() - cut_len);

  // Example: selector 13 takes 13 & 7 = 5 cut bytes and picks case 13 % 5 = 3.
  switch (selector % 5) {
    case 0: {  // an HTTP JSON call
      run_call("all_types", feed_in_pieces(BodyForm::Json, input, cuts, nullptr));
      // The same body again with nested_image's paths, so the nested byte path is lifted.
      run_call("nested_image", feed_in_pieces(BodyForm::Json, input, cuts, fixture().dispatcher.find("nested_image")));
      break;
    }
    case 1:  // an HTTP binary call
      run_call("all_types", feed_in_pieces(BodyForm::Envelope, input, cuts, nullptr));
      break;
    case 2:  // a raw bytes payload
      run_call("all_types", feed_in_pieces(BodyForm::Raw, input, cuts, nullptr));
      break;
    case 3: {  // a socket text message: header line, then the arguments
      const std::size_t nl = input.find('\n');
      auto header = parse_message_json(input.substr(0, nl));
      if (!header || !header->is_object()) break;
      auto cmd = header->find("cmd");
      if (cmd == header->end() || !cmd->is_string()) break;
      const std::string name = cmd->get<std::string>();
      // Without a newline the whole input is the header and the body is empty.
      const std::string_view body = nl == std::string_view::npos ? std::string_view{} : input.substr(nl + 1);
      run_call(name, feed_in_pieces(BodyForm::Json, body, cuts, fixture().dispatcher.find(name)));
      (void)dump_json((*header)["id"]);
      break;
    }
    case 4: {  // a request head
      SecurityPolicy policy("token", 4000);
      RequestHead head;
      const std::size_t sp = input.find(' ');
      // The method is the text before the first space, or all of it; the target is the rest.
      head.method = input.substr(0, sp);
      head.target = sp == std::string_view::npos ? std::string_view{} : input.substr(sp + 1);
      head.host = "127.0.0.1:4000";
      head.authorization = "Bearer token";
      // Host and Authorization stay fixed; the cut bytes double as Sec-Fetch-Site, which is absent
      // when there are none.
      head.sec_fetch_site = cuts.empty() ? std::optional<std::string_view>() : cuts;
      Route r = route_request(head, policy);
      (void)r;
      break;
    }
  }
}

}  // namespace fennlow::ipc::fuzz
