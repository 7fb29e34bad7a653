/*
 * Implements the background-removal commands. Each handler reads its arguments from the
 * CallContext, takes RmbgState from the shared registry where needed, and reports through
 * CommandResult. birefnet_run_inference validates every argument before any inference runs. It
 * then calls remove_background, writes the RGBA result as a PNG into the state's temporary folder
 * and returns that file's path. command_rows binds each command name to its argument specs, kind
 * and handler.
 */
#include "media_backends/rmbg/commands.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "lib/commands/arg_errors.hpp"
#include "lib/log/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_name.hpp"
#include "media_backends/rmbg/pipeline.hpp"
#include "media_backends/rmbg/png_writer.hpp"
#include "media_backends/rmbg/rmbg_state.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::rmbg {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"RMBG"};

// With no `filename` argument the result is written as "result_preview.png".
constexpr const char* kDefaultName = "result_preview";

// Builds the argument error text from the key, the command name and the reason.
std::string invalid_arg(const CallContext& ctx, const char* key, const std::string& why) {
  return invalid_args_text(key, ctx.command, why);
}

// A whole number that fits u32, from a floating-point value (the dispatcher
// hands numbers over as double, which holds every u32 exactly).
Result<std::uint32_t> u32_of(double d, const char* what) {
  // Accepts 3.0 as 3. Rejects 3.5 (floor differs), -1, 4294967296.0 and NaN, because every
  // comparison with NaN is false.
  if (d >= 0 && d <= 4294967295.0 && std::floor(d) == d) return std::uint32_t(d);
  return Error{std::string("invalid type for ") + what + ", expected u32"};
}

// JSON integers are range-checked directly: a negative one or one above 0xFFFFFFFF gives "invalid
// value". Floats such as 640.0 go through u32_of. Strings, objects and other types give "invalid
// type".
Result<std::uint32_t> read_u32(const Json& v, const char* what) {
  if (v.is_number_unsigned() || v.is_number_integer()) {
    if (v.is_number_integer() && v.get<std::int64_t>() < 0) {
      return Error{std::string("invalid value for ") + what + ", expected u32"};
    }
    const auto n = v.get<std::uint64_t>();
    if (n > 0xFFFFFFFFull) return Error{std::string("invalid value for ") + what + ", expected u32"};
    return std::uint32_t(n);
  }
  if (v.is_number_float()) return u32_of(v.get<double>(), what);
  return Error{std::string("invalid type for ") + what + ", expected u32"};
}

// {type: "image", data: {bytes, width, height}} or {type: "path", data: text}.
Result<InferenceInput> parse_input(CallContext& ctx, const Json& j) {
  auto type = j.find("type");
  if (type == j.end() || !type->is_string()) return Error{"missing field `type`"};
  auto data = j.find("data");
  if (data == j.end()) return Error{"missing field `data`"};
  InferenceInput in;
  // The path variant only needs `data` to be a string. width, height and bytes are not looked at.
  if (*type == "path") {
    if (!data->is_string()) return Error{"invalid type for `data`, expected a string"};
    in.kind = InferenceInput::Kind::Path;
    in.path = data->get<std::string>();
    return in;
  }
  if (*type != "image") {
    return Error{"unknown variant `" + type->get<std::string>() + "`, expected `image` or `path`"};
  }
  if (!data->is_object()) return Error{"invalid type for `data`, expected ImageInput"};
  // All three fields must exist before any is read, so a missing-field error names the first
  // absent one in the order bytes, width, height.
  for (const char* field : {"bytes", "width", "height"}) {
    if (!data->contains(field)) return Error{std::string("missing field `") + field + "`"};
  }
  auto w = read_u32((*data)["width"], "`width`");
  if (!w) return Error{w.error()};
  auto h = read_u32((*data)["height"], "`height`");
  if (!h) return Error{h.error()};
  // Bytes are decoded only after both sizes parse, so a bad size is reported before a bad payload.
  auto bytes = ctx.decode_bytes((*data)["bytes"]);
  if (!bytes) return Error{bytes.error()};
  in.kind = InferenceInput::Kind::Pixels;
  in.width = *w;
  in.height = *h;
  in.bytes = std::move(*bytes);
  return in;
}

// The result's file name is `filename` itself, inside the temporary folder:
// a name that could point elsewhere is refused. "" stays allowed (".png").
Result<std::string> result_file_name(const std::optional<std::string>& filename) {
  // "cat" becomes "cat.png". A present name must pass check_file_name first.
  if (!filename) return std::string(kDefaultName) + ".png";
  if (auto ok = platform::check_file_name(*filename); !ok) return ok.failure();
  return *filename + ".png";
}

void remove_all(std::string& text, const std::string& what) {
  // The search resumes at the erase position, so text that the erasure joins into a new match is
  // removed as well.
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) {
    text.erase(pos, what.size());
  }
}

std::shared_ptr<RmbgState> state_of(const CallContext& ctx) { return ctx.shared.get<RmbgState>(); }

}  // namespace

CommandResult birefnet_init_model(CallContext& ctx) {
  auto state = state_of(ctx);
  if (!state) return CommandResult::error("RmbgState is not registered");
  auto path = state->model_path();
  if (!path) return CommandResult::error(path.failure());
  return CommandResult::ok();
}

CommandResult birefnet_run_inference(CallContext& ctx) {
  const auto started = std::chrono::steady_clock::now();
  auto state = state_of(ctx);
  if (!state) return CommandResult::error("RmbgState is not registered");

  auto input = parse_input(ctx, ctx.args.json("input"));
  // Input and quality errors carry ErrorKind::InvalidArgument. The file-name error below is
  // returned without a kind.
  if (!input) return CommandResult::error(invalid_arg(ctx, "input", input.error()), ErrorKind::InvalidArgument);
  std::optional<std::string> filename;
  if (ctx.args.has("filename")) filename = ctx.args.text("filename");
  std::optional<std::uint32_t> quality;
  if (ctx.args.has("quality")) {
    // The dispatcher delivers the number as a double, so 1.5 or -1 fail here rather than being
    // truncated.
    auto q = u32_of(ctx.args.number("quality"), "`quality`");
    if (!q) return CommandResult::error(invalid_arg(ctx, "quality", q.error()), ErrorKind::InvalidArgument);
    quality = *q;
  }
  // Checked before the work so a bad name costs nothing.
  auto file_name = result_file_name(filename);
  if (!file_name) return CommandResult::error(file_name.failure());

  // The input is moved into the pipeline. This may load the model first, so it can be the slow
  // step.
  auto image = remove_background(*state, std::move(*input), quality);
  if (!image) return CommandResult::error(image.failure());

  // Marks the start of stage 6: creating the folder and writing the file.
  const auto t = std::chrono::steady_clock::now();
  auto dir = state->temp_dir();
  if (!dir) return CommandResult::error(dir.failure());
  std::error_code ec;
  // Succeeds when the folder already exists; only a real failure sets ec.
  fs::create_directories(*dir, ec);
  if (ec) return CommandResult::error(ec.message());
  const fs::path out = *dir / *file_name;
  // The pipeline's composite always yields 4 channels, which matches the RGBA writer.
  auto written = write_rgba_png(out, image->pixels, image->width, image->height);
  if (!written) return CommandResult::error(written.failure());

  auto ms = [](auto since) {
    return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - since)
        .count();
  };
  kLog.detail("  - [6/6] 文件写入磁盘: " + std::to_string(ms(t)) + "ms");
  // The total runs from the handler's first line, so it includes argument parsing and any model
  // load.
  kLog.detail("--- [推理完成] 总耗时: " + std::to_string(ms(started)) + "ms ---");
  std::string text = out.string();
  // Every occurrence of `\\?\` is removed from the returned path text.
  remove_all(text, "\\\\?\\");
  return CommandResult::ok(text);
}

CommandResult save_image_as_png(CallContext& ctx) {
  const fs::path source = ctx.args.text("source");
  const fs::path destination = ctx.args.text("destination");
  std::error_code ec;
  // An error while checking existence is reported the same way as a missing source.
  if (!fs::exists(source, ec)) return CommandResult::error("源文件不存在: " + source.string());
  // A bare file name has no parent, so no folder is created for it.
  if (destination.has_parent_path()) {
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return CommandResult::error(ec.message());
  }
  // Replaced in one step: a kill or a full disk leaves the old file whole.
  if (auto copied = platform::replace_file_with_copy(destination.string(), source.string()); !copied) {
    return CommandResult::error("保存失败: " + copied.error());
  }
  return CommandResult::ok();
}

CommandResult clear_rmbg_temp_dir(CallContext& ctx) {
  auto state = state_of(ctx);
  // Without a registered RmbgState, the folder comes from app_temp_dir's resolver instead of
  // failing.
  auto dir = state ? state->temp_dir() : app_temp_dir()();
  if (!dir) return CommandResult::error(dir.failure());
  return CommandResult::of(clear_dir_entries(*dir));
}

// Built once on first call and returned by reference afterwards. `filename` and `quality` are the
// two arguments flagged optional (true).
const std::vector<CommandSpec>& command_rows() {
  using enum ArgType;
  constexpr CommandKind kAsync = CommandKind::Async;
  static const std::vector<CommandSpec> rows = {
      {"birefnet_init_model", {}, kAsync, birefnet_init_model},
      {"birefnet_run_inference",
       {{"input", Object, false, "data.bytes"}, {"filename", Text, true}, {"quality", Number, true}},
       kAsync, birefnet_run_inference},
      {"save_image_as_png", {{"source", Path}, {"destination", Path}}, kAsync, save_image_as_png},
      {"clear_rmbg_temp_dir", {}, kAsync, clear_rmbg_temp_dir},
  };
  return rows;
}

}  // namespace fennlow::rmbg
