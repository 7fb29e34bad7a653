#include "media_backends/gif/ffmpeg_args.hpp"

#include "core/ffmpeg_env/runner.hpp"

namespace fennlow::gif {

namespace {

std::string str(std::uint32_t v) { return std::to_string(v); }

std::string palettegen(const GifOptions& o) {
  return "palettegen=max_colors=" + str(palette_colors(o.quality)) + ":reserve_transparent=1";
}

// How edit mode's frames are resampled to the output size: as a browser
// canvas draws a video picture scaled.
constexpr const char* kEditScaleFlags = "bilinear";

std::string scaled(const GifOptions& o) {
  return "fps=" + str(o.fps) + ",scale=" + str(o.width) + ":-1:flags=lanczos";
}

// The input is the page's path: read as a file only.
Args range_input(const Range& r) {
  Args a = {"-y", "-ss", r.start, "-t", r.duration};
  const Args input = ffmpeg_env::file_input_args(r.input);
  a.insert(a.end(), input.begin(), input.end());
  return a;
}

Args& append(Args& a, std::initializer_list<std::string> more) {
  a.insert(a.end(), more);
  return a;
}

// The frames as the caller writes them on standard input.
Args stdin_input_args(const GifOptions& o) {
  if (!o.resized()) return raw_input_args(o, "-");
  GifOptions in = o;
  in.width = o.source_width;
  in.height = o.source_height;
  return raw_input_args(in, "-");
}

// Frames of another size scaled as the timeline export scales its video.
std::string resize_filter(const GifOptions& o) {
  return "scale=" + str(o.width) + ":" + str(o.height) + ":flags=bicubic";
}

// The muxers' loop counts: GIF counts repeats after the first play (-1 none),
// WebP counts plays; both take 0 for ever.
std::string gif_loop(const GifOptions& o) {
  if (o.plays == 0) return "0";
  return o.plays == 1 ? "-1" : str(o.plays - 1);
}
std::string webp_loop(const GifOptions& o) { return str(o.plays); }

Args& loop_arg(Args& a, const GifOptions& o) {
  if (o.plays != 0) a.insert(a.end(), {"-loop", gif_loop(o)});
  return a;
}

}  // namespace

Args raw_input_args(const GifOptions& o, const std::string& source) {
  return {"-f", "rawvideo", "-pix_fmt", "rgba", "-s", str(o.width) + "x" + str(o.height),
          "-r", str(o.fps), "-i", source};
}

Args webp_encoder_args(const GifOptions& o, const std::string& output) {
  Args a = stdin_input_args(o);
  if (o.resized()) append(a, {"-vf", resize_filter(o)});
  return append(a, {"-vcodec", "libwebp_anim", "-lossless", "0", "-compression_level", "3", "-q:v",
                    str(o.quality), "-loop", webp_loop(o), "-an", "-y", output});
}

Args gif_one_pass_args(const GifOptions& o, const std::string& output) {
  Args a = stdin_input_args(o);
  const std::string resize = o.resized() ? resize_filter(o) + "," : "";
  append(a, {"-lavfi", resize + "split[a][b];[a]" + palettegen(o) + "[p];[b][p]" + paletteuse_filter(o.quality)});
  return append(loop_arg(a, o), {"-y", output});
}

Args gif_spool_pass1_args(const GifOptions& o, const std::string& palette, const std::string& spool) {
  Args a = stdin_input_args(o);
  if (o.resized()) {
    // The spool holds the scaled frames: pass 2 reads them at the output size.
    return append(a, {"-filter_complex", "[0:v]" + resize_filter(o) + ",split[v][s];[s]" + palettegen(o) + "[p]",
                      "-map", "[p]", "-update", "1", "-y", palette, "-map", "[v]", "-c:v", "rawvideo", "-pix_fmt",
                      "rgba", "-f", "rawvideo", "-y", spool});
  }
  return append(a, {"-filter_complex", "[0:v]" + palettegen(o) + "[p]", "-map", "[p]", "-update", "1", "-y",
                    palette, "-map", "0:v", "-c:v", "copy", "-f", "rawvideo", "-y", spool});
}

Args gif_spool_pass2_args(const GifOptions& o, const std::string& spool, const std::string& palette,
                          const std::string& output) {
  Args a = raw_input_args(o, spool);
  append(a, {"-i", palette, "-lavfi", "[0:v][1:v]" + paletteuse_filter(o.quality)});
  return append(loop_arg(a, o), {"-y", output});
}

Args fast_webp_args(const Range& r, const GifOptions& o, const std::string& output) {
  Args a = range_input(r);
  return append(a, {"-vf", scaled(o), "-vcodec", "libwebp", "-lossless", "0", "-compression_level", "3", "-q:v",
                    str(o.quality), "-loop", "0", "-an", output});
}

Args fast_palette_args(const Range& r, const GifOptions& o, const std::string& palette) {
  Args a = range_input(r);
  return append(a, {"-vf", scaled(o) + ",palettegen=max_colors=" + str(palette_colors(o.quality)), palette});
}

Args fast_gif_args(const Range& r, const GifOptions& o, const std::string& palette, const std::string& output) {
  Args a = range_input(r);
  return append(a, {"-i", palette, "-lavfi", scaled(o) + " [x]; [x][1:v] " + paletteuse_filter(o.quality),
                    output});
}

Args decoder_args(const Range& r, const GifOptions& o) {
  Args a = range_input(r);
  return append(a, {"-vf", "fps=" + str(o.fps) + ",scale=" + str(o.width) + ":" + str(o.height), "-pix_fmt",
                    "rgba", "-f", "rawvideo", "-"});
}

Args edit_decoder_args(const Range& r, const GifOptions& o, const std::optional<Crop>& crop,
                       std::uint64_t frames) {
  // round=up: output frame i takes the last picture that starts at or before
  // i / fps, the one a player shows at that time.
  std::string filters = "fps=" + str(o.fps) + ":round=up";
  if (crop) {
    filters += ",crop=" + str(crop->width) + ":" + str(crop->height) + ":" + str(crop->x) + ":" + str(crop->y) +
               ":exact=1";
  }
  filters += ",scale=" + str(o.width) + ":" + str(o.height) + ":flags=" + kEditScaleFlags;
  Args a = range_input(r);
  return append(a, {"-vf", filters, "-frames:v", std::to_string(frames), "-pix_fmt", "rgba", "-f", "rawvideo",
                    "-"});
}

Args with_progress(Args args) {
  args.insert(args.begin(), {"-progress", "pipe:1", "-nostats"});
  return args;
}

}  // namespace fennlow::gif
