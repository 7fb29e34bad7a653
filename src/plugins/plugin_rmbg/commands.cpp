/*
 * Command handlers for background removal: each reads its arguments from the CallContext, checks
 * them, and returns a CommandResult holding either a value or error text. birefnet_run_inference
 * parses the input variant and the optional name and quality. It then runs remove_background on
 * the RmbgState found in the shared registry, writes the RGBA result as a PNG in the state's
 * temporary folder and returns that path. The init and clear commands also look up RmbgState,
 * while save_image_as_png only copies a file between two given paths.
 */
#include "plugins/plugin_rmbg/commands.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "plugins/plugin_rmbg/pipeline.hpp"
#include "plugins/plugin_rmbg/png_writer.hpp"
#include "plugins/plugin_rmbg/rmbg_state.hpp"

namespace fennlow::rmbg {

namespace fs = std::filesystem;

namespace {

// Base name used when the caller gives no file name, so the result is written as
// result_preview.png.
constexpr const char* kDefaultName = "result_preview";

// Builds the error text for a bad argument; e.g. key "quality" in command "x" gives: invalid args
// `quality` for command `x`: <why>.
std::string invalid_arg(const CallContext& ctx, const char* key, const std::string& why) {
  return std::string("invalid args `") + key + "` for command `" + ctx.command + "`: " + why;
}

Result<std::uint32_t> read_u32(const Json& v, const char* what) {
  if (v.is_number_unsigned() || v.is_number_integer()) {
    // A negative integer is refused here, so only non-negative values reach the unsigned read
    // below.
    if (v.is_number_integer() && v.get<std::int64_t>() < 0) {
      return Error{std::string("invalid value for ") + what + ", expected u32"};
    }
    const auto n = v.get<std::uint64_t>();
    if (n > 0xFFFFFFFFull) return Error{std::string("invalid value for ") + what + ", expected u32"};
    return std::uint32_t(n);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Only a non-negative, whole, in-range double is converted, so the cast cannot truncate or
    // overflow.
    if (d >= 0 && d <= 4294967295.0 && std::floor(d) == d) return std::uint32_t(d);
  }
  return Error{std::string("invalid type for ") + what + ", expected u32"};
}

// {type: "image", data: {bytes, width, height}} or {type: "path", data: text}.
Result<InferenceInput> parse_input(CallContext& ctx, const Json& j) {
  // Both fields are required for either variant, and `type` must be a string before it is
  // compared.
  auto type = j.find("type");
  if (type == j.end() || !type->is_string()) return Error{"missing field `type`"};
  auto data = j.find("data");
  if (data == j.end()) return Error{"missing field `data`"};
  InferenceInput in;
  // The path variant needs no decoding: the text is kept as given.
  if (*type == "path") {
    if (!data->is_string()) return Error{"invalid type for `data`, expected a string"};
    in.kind = InferenceInput::Kind::Path;
    in.path = data->get<std::string>();
    return in;
  }
  // Any other type string is reported by name, e.g. "url" gives: unknown variant `url`, expected
  // `image` or `path`.
  if (*type != "image") {
    return Error{"unknown variant `" + type->get<std::string>() + "`, expected `image` or `path`"};
  }
  if (!data->is_object()) return Error{"invalid type for `data`, expected ImageInput"};
  // All three fields are checked for presence first, so a missing one is reported before any
  // value's type.
  for (const char* field : {"bytes", "width", "height"}) {
    if (!data->contains(field)) return Error{std::string("missing field `") + field + "`"};
  }
  auto w = read_u32((*data)["width"], "`width`");
  if (!w) return Error{w.error()};
  auto h = read_u32((*data)["height"], "`height`");
  if (!h) return Error{h.error()};
  std::string err;
  // Bytes are decoded last, through the context, which fills `err` on failure; a null result ends
  // parsing with that text.
  auto bytes = ctx.decode_bytes((*data)["bytes"], err);
  if (!bytes) return Error{err};
  in.kind = InferenceInput::Kind::Pixels;
  in.width = *w;
  in.height = *h;
  in.bytes = std::move(*bytes);
  return in;
}

// The result's file name is `filename` itself, inside the temporary folder:
// a name that could point elsewhere is refused. "" stays allowed (".png").
Result<std::string> result_file_name(const std::optional<std::string>& filename) {
  if (!filename) return std::string(kDefaultName) + ".png";
  const std::string& name = *filename;
  // The three-char std::string holds '/', '\' and NUL, because a plain literal would end at the
  // NUL; e.g. "a/b" or ".." is refused, and "a.b" gives "a.b.png".
  if (name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return Error{"无效的文件名: " + name};
  }
  return name + ".png";
}

// Erases every occurrence of `what`; the search resumes at the erase point, so text joined by a
// removal is also searched.
void remove_all(std::string& text, const std::string& what) {
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) {
    text.erase(pos, what.size());
  }
}

// Null when no RmbgState is in the shared registry; callers either report that or fall back.
std::shared_ptr<RmbgState> state_of(const CallContext& ctx) { return ctx.shared.get<RmbgState>(); }

}  // namespace

// Only confirms that the state is registered and that its model path resolves; the path's error
// text becomes the command's error.
CommandResult birefnet_init_model(CallContext& ctx) {
  auto state = state_of(ctx);
  if (!state) return CommandResult::error("RmbgState is not registered");
  auto path = state->model_path();
  if (!path) return CommandResult::error(path.error());
  return CommandResult::ok();
}

// Order matters: the input, the optional name at 1 and the optional quality at 2 are all validated
// before remove_background runs, and the output folder is created only after inference succeeds.
CommandResult birefnet_run_inference(CallContext& ctx) {
  const auto started = std::chrono::steady_clock::now();
  auto state = state_of(ctx);
  if (!state) return CommandResult::error("RmbgState is not registered");

  auto input = parse_input(ctx, ctx.args.json(0));
  if (!input) return CommandResult::error(invalid_arg(ctx, "input", input.error()));
  std::optional<std::string> filename;
  if (ctx.args.has(1)) filename = ctx.args.text(1);
  std::optional<std::uint32_t> quality;
  if (ctx.args.has(2)) {
    // The number is wrapped in Json so quality follows read_u32's rules: 90.0 is taken as 90,
    // while 90.5 or -1 is refused.
    auto q = read_u32(Json(ctx.args.number(2)), "`quality`");
    if (!q) return CommandResult::error(invalid_arg(ctx, "quality", q.error()));
    quality = *q;
  }
  // Checked before the work so a bad name costs nothing.
  auto file_name = result_file_name(filename);
  if (!file_name) return CommandResult::error(file_name.error());

  // The parsed input is moved into the pipeline and not used afterwards.
  auto image = remove_background(*state, std::move(*input), quality);
  if (!image) return CommandResult::error(image.error());

  const auto t = std::chrono::steady_clock::now();
  auto dir = state->temp_dir();
  if (!dir) return CommandResult::error(dir.error());
  std::error_code ec;
  // Creates the temporary folder if it is missing; an existing folder is not an error.
  fs::create_directories(*dir, ec);
  if (ec) return CommandResult::error(ec.message());
  // file_name was checked to hold no separator, so the result lies directly inside the temporary
  // folder.
  const fs::path out = *dir / *file_name;
  auto written = write_rgba_png(out, image->pixels, image->width, image->height);
  if (!written) return CommandResult::error(written.error());

  // Whole milliseconds elapsed since a steady_clock time point, as long long to match %lld.
  auto ms = [](auto since) {
    return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - since)
        .count();
  };
  std::printf("  - [6/6] 文件写入磁盘: %lldms\n", ms(t));
  std::printf("--- [推理完成] 总耗时: %lldms ---\n", ms(started));
  std::fflush(stdout);
  std::string text = out.string();
  remove_all(text, "\\\\?\\");
  return CommandResult::ok(text);
}

CommandResult save_image_as_png(CallContext& ctx) {
  const fs::path source = ctx.args.text(0);
  const fs::path destination = ctx.args.text(1);
  std::error_code ec;
  // An exists() failure (ec set) is treated like a missing source.
  if (!fs::exists(source, ec)) return CommandResult::error("源文件不存在: " + source.string());
  // A bare file name has no parent path, so nothing is created for it.
  if (destination.has_parent_path()) {
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return CommandResult::error(ec.message());
  }
  // The file's bytes are copied unchanged, and an existing destination is overwritten.
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) return CommandResult::error("保存失败: " + ec.message());
  return CommandResult::ok();
}

CommandResult clear_rmbg_temp_dir(CallContext& ctx) {
  // Placeholder only: both branches below replace it.
  Result<fs::path> dir = Error{};
  // The state's temporary folder is preferred; without a registered state the application's
  // temporary folder is used, with its error text collected in `error`.
  if (auto state = state_of(ctx)) {
    dir = state->temp_dir();
  } else {
    std::string error;
    auto d = app_temp_dir()(error);
    dir = d ? Result<fs::path>(*d) : Result<fs::path>(Error{error});
  }
  if (!dir) return CommandResult::error(dir.error());
  // Its failure text becomes the command's error.
  auto done = clear_dir_entries(*dir);
  if (!done) return CommandResult::error(done.error());
  return CommandResult::ok();
}

}  // namespace fennlow::rmbg
