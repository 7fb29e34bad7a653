/*
 * Turns the page's export request JSON into checked ExportOptions, and those options into FFmpeg
 * command lines. The encoder command takes raw RGBA frames on stdin, and the reader commands
 * decode a video clip or a still image into raw RGBA at a given size. parse_options rejects
 * out-of-range or conflicting fields with a message naming them, and applies rules that tie fields
 * together, such as whole rates and no sound for animations. encoder_args builds a filter graph
 * from an EncodeJob: a scale and pixel-format step for the picture and, with sound on, a mix of
 * the audio pieces over a silent base cut to the video's length.
 */
#include "export/options.hpp"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace fennlow::exporter {

namespace {

// A JSON null counts the same as a missing key.
const Json* member(const Json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() || it->is_null() ? nullptr : &*it;
}

// A missing key gives an empty value; a non-number, infinity or NaN is an error naming the key.
Result<std::optional<double>> number_member(const Json& o, const char* key) {
  const Json* v = member(o, key);
  if (!v) return std::optional<double>();
  if (!v->is_number() || !std::isfinite(v->get<double>())) return Error{std::string(key) + " is not a number"};
  return std::optional<double>(v->get<double>());
}

}  // namespace

// Prints six decimals, then drops trailing zeros and a bare point: 29.97 prints as "29.97", 30 as
// "30", and -0.0000001 as "-0", which becomes "0".
std::string number_text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Anything not listed, MP4 included, gives "mp4".
const char* extension_of(Container c) {
  switch (c) {
    case Container::Webm: return "webm";
    case Container::Mkv: return "mkv";
    case Container::Gif: return "gif";
    case Container::Webp: return "webp";
    default: return "mp4";
  }
}

bool is_animation(Container c) { return c == Container::Gif || c == Container::Webp; }

// Unknown names, "standard" included, give 80.
int animation_quality(const std::string& preset) {
  if (preset == "high") return 100;
  if (preset == "small") return 50;
  return 80;
}

// Ordered high, standard, small; preset_of falls back to the middle entry.
const std::vector<QualityPreset>& quality_presets() {
  static const std::vector<QualityPreset> presets = {
      {"high", 18, "medium", 24, 4},
      {"standard", 23, "veryfast", 32, 5},
      {"small", 28, "veryfast", 40, 6},
  };
  return presets;
}

Result<ExportOptions> parse_options(const Json& j) {
  if (!j.is_object()) return Error{"options is not an object"};
  ExportOptions o;
  const Json* format = member(j, "format");
  // A missing or non-text format means mp4; an unknown text is an error.
  const std::string f = format && format->is_string() ? format->get<std::string>() : "mp4";
  if (f == "mp4") o.container = Container::Mp4;
  else if (f == "webm") o.container = Container::Webm;
  else if (f == "mkv") o.container = Container::Mkv;
  else if (f == "gif") o.container = Container::Gif;
  else if (f == "webp") o.container = Container::Webp;
  else return Error{"format must be mp4, webm, mkv, gif or webp"};
  const bool animation = is_animation(o.container);
  const Json* out = member(j, "output");
  if (!out || !out->is_string() || out->get<std::string>().empty()) return Error{"output is missing"};
  o.output = out->get<std::string>();
  if (o.output.find('\0') != std::string::npos) return Error{"output holds a NUL character"};

  // Every number is type-checked before any range check, so a malformed field is reported before
  // an out-of-range one.
  auto w = number_member(j, "width");
  auto h = number_member(j, "height");
  auto fps = number_member(j, "fps");
  auto bitrate = number_member(j, "bitrateKbps");
  auto start = number_member(j, "rangeStart");
  auto end = number_member(j, "rangeEnd");
  for (auto* r : {&w, &h, &fps, &bitrate, &start, &end})
    if (!*r) return Error{r->error()};
  if (*w) {
    if (**w < 16 || **w > 8192) return Error{"width must be 16 to 8192"};
    // Fractions are cut toward zero: 1280.9 becomes 1280.
    o.width = static_cast<int>(**w);
  }
  if (*h) {
    if (**h < 16 || **h > 8192) return Error{"height must be 16 to 8192"};
    o.height = static_cast<int>(**h);
  }
  if (*fps) {
    if (**fps < 1 || **fps > 120) return Error{"fps must be 1 to 120"};
    o.fps = **fps;
  }
  if (animation) {
    // GIF delays are whole hundredths of a second; both encoders take whole rates.
    if (!*fps) o.fps = kAnimationFps;
    // kAnimationFps applies when fps is absent. A given rate must still be whole and at most 50,
    // so 30 passes and 29.97 or 60 fail.
    if (o.fps != std::floor(o.fps) || o.fps > 50) return Error{"fps of an animation must be a whole number 1 to 50"};
    auto plays = number_member(j, "plays");
    if (!plays) return Error{plays.error()};
    if (*plays) {
      // plays must be a whole count from 0 to 100.
      if (**plays < 0 || **plays > 100 || **plays != std::floor(**plays)) return Error{"plays must be 0 to 100"};
      o.plays = static_cast<int>(**plays);
    }
  }
  const Json* quality = member(j, "quality");
  if (quality) {
    if (!quality->is_string()) return Error{"quality is not a text"};
    o.quality = quality->get<std::string>();
    // The name must be custom or a preset name; when quality is absent, the option's default
    // stays.
    bool known = o.quality == "custom";
    for (const auto& p : quality_presets()) known = known || o.quality == p.name;
    if (!known) return Error{"quality must be high, standard, small or custom"};
  }
  if (o.quality == "custom") {
    if (animation) return Error{"an animation takes quality high, standard or small"};
    // A custom quality needs a bitrate of 50 to 500000 kbps, with its fraction dropped, and an
    // animation refuses it.
    if (!*bitrate || **bitrate < 50 || **bitrate > 500000) return Error{"bitrateKbps must be 50 to 500000"};
    o.bitrate_kbps = static_cast<int>(**bitrate);
  }
  o.range_start = *start;
  o.range_end = *end;
  // A start must not be negative, and with both ends given the end must come after it. A lone end
  // is checked only when the export runs.
  if (o.range_start && *o.range_start < 0) return Error{"rangeStart is before 0"};
  if (o.range_start && o.range_end && !(*o.range_end > *o.range_start)) return Error{"rangeEnd is not after rangeStart"};

  const Json* subs = member(j, "subtitles");
  const std::string s = subs && subs->is_string() ? subs->get<std::string>() : "none";
  if (s == "none") o.subtitles = SubtitleMode::None;
  else if (s == "soft") o.subtitles = SubtitleMode::Soft;
  else if (s == "burn") o.subtitles = SubtitleMode::Burn;
  else if (s == "sidecar") o.subtitles = SubtitleMode::Sidecar;
  else return Error{"subtitles must be none, soft, burn or sidecar"};
  if (animation && (o.subtitles == SubtitleMode::Soft || o.subtitles == SubtitleMode::Sidecar)) {
    return Error{"an animation takes subtitles none or burn"};
  }
  // Any present non-boolean value turns sound on; only an explicit false turns it off. Animations
  // never carry sound.
  if (const Json* a = member(j, "audio")) o.audio = !a->is_boolean() || a->get<bool>();
  if (animation) o.audio = false;
  // Only an explicit true allows missing sources.
  if (const Json* m = member(j, "allowMissing")) o.allow_missing = m->is_boolean() && m->get<bool>();

  // Each subtitle image needs text clip and path plus integer x, y, width and height. Width and
  // height must be 1 to 16384, while x and y may be any integer, negative included. One bad entry
  // fails the whole request.
  if (const Json* images = member(j, "subtitleImages")) {
    if (!images->is_array()) return Error{"subtitleImages is not a list"};
    for (const Json& im : *images) {
      if (!im.is_object()) return Error{"a subtitle image is damaged"};
      SubtitleImage si;
      const Json* clip = member(im, "clip");
      const Json* path = member(im, "path");
      if (!clip || !clip->is_string() || !path || !path->is_string()) return Error{"a subtitle image is damaged"};
      si.clip = clip->get<std::string>();
      si.path = path->get<std::string>();
      if (si.path.find('\0') != std::string::npos) return Error{"a subtitle image is damaged"};
      int* fields[] = {&si.x, &si.y, &si.width, &si.height};
      const char* keys[] = {"x", "y", "width", "height"};
      for (int i = 0; i < 4; ++i) {
        const Json* v = member(im, keys[i]);
        if (!v || !v->is_number_integer()) return Error{"a subtitle image is damaged"};
        *fields[i] = v->get<int>();
      }
      if (si.width <= 0 || si.height <= 0 || si.width > 16384 || si.height > 16384) {
        return Error{"a subtitle image is damaged"};
      }
      o.subtitle_images.push_back(std::move(si));
    }
  }
  return o;
}

namespace {

// An unknown name, custom included, gets the standard preset.
const QualityPreset& preset_of(const std::string& name) {
  for (const auto& p : quality_presets())
    if (name == p.name) return p;
  return quality_presets()[1];
}

// Twelve significant digits in parentheses keep a negative value one term inside a larger
// expression: time minus -0.5 reads (n/48000)-(-0.5).
std::string expression_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%.12g)", v);
  return buf;
}

// A piece's gain per sample (n counts its samples at 48 kHz): the volume
// times each ramp, clamped to [0, 1]; empty when it is 1 throughout.
std::string gain_expression(const AudioPiece& p) {
  std::string e;
  // A gain within 1e-12 of 1 is left out of the product.
  if (std::abs(p.gain - 1) > 1e-12) e = expression_number(p.gain);
  const std::string t = "(n/48000)";
  for (const Ramp& r : p.ramps) {
    std::string f;
    const double length = r.to - r.from;
    // A ramp of zero length becomes a step: rising, the factor is 1 from its end on; falling, it
    // is 1 only before its start.
    if (length <= 1e-6) {
      f = r.up ? "gte(" + t + "," + expression_number(r.to) + ")" : "lt(" + t + "," + expression_number(r.from) + ")";
    } else if (r.up) {
      // A rising ramp from 0 to 0.5 s gives 0.5 at 0.25 s; a falling one mirrors it, and clip
      // keeps each factor within 0 to 1 outside the ramp.
      f = "clip((" + t + "-" + expression_number(r.from) + ")/" + expression_number(length) + ",0,1)";
    } else {
      f = "clip((" + expression_number(r.to) + "-" + t + ")/" + expression_number(length) + ",0,1)";
    }
    e += (e.empty() ? "" : "*") + f;
  }
  return e;
}

// Input first_input is the silent base and piece i is input first_input + 1 + i, the order
// encoder_args adds them in. Each piece is resampled to 48 kHz stereo, sped up or slowed, given
// its gain and delayed to its place before the mix.
std::string audio_graph(const EncodeJob& job, int first_input, std::int64_t samples) {
  std::string g;
  std::string mix = "[" + std::to_string(first_input) + ":a]";  // the silent base sets the length
  int inputs = 1;
  for (std::size_t i = 0; i < job.audio.size(); ++i) {
    const AudioPiece& p = job.audio[i];
    const std::string label = "a" + std::to_string(i);
    g += "[" + std::to_string(first_input + 1 + static_cast<int>(i)) + ":a]";
    g += "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo";
    if (std::fabs(p.speed - 1) > 1e-9) {
      // The tempo filter changes the speed and keeps the pitch; one takes 0.5 at the least.
      double s = p.speed;
      // Speed 0.2 gives atempo=0.5, atempo=0.5 and then atempo=0.8, since 0.5 × 0.5 × 0.8 = 0.2.
      for (; s < 0.5; s /= 0.5) g += ",atempo=0.5";
      // Trimmed to the piece's length in samples and stamped afresh from 0
      // (without new stamps this FFmpeg's mix waits forever for the piece).
      g += ",atempo=" + number_text(s) + ",atrim=end_sample=" + std::to_string(std::llround(p.length * 48000)) +
           ",asetpts=N/SR/TB";
    }
    const std::string gain = gain_expression(p);
    if (!gain.empty()) g += ",aeval=exprs='val(0)*" + gain + "|val(1)*" + gain + "'";
    // The delay in samples: a piece at 1.5 s waits 72000 samples, on every channel.
    const long long delay = std::llround(p.at * 48000);
    if (delay > 0) g += ",adelay=" + std::to_string(delay) + "S:all=1";
    g += "[" + label + "];";
    mix += "[" + label + "]";
    ++inputs;
  }
  const std::string n = std::to_string(samples);
  if (inputs > 1) {
    // duration=first lets the silent base set the mix's length; normalize=0 keeps each piece's
    // level instead of dividing by the input count.
    g += mix + "amix=inputs=" + std::to_string(inputs) + ":duration=first:normalize=0,";
  } else {
    g += mix;
  }
  // Pads and then cuts to exactly the video's sample count, so sound and picture end together
  // whichever ran longer.
  g += "apad=whole_len=" + n + ",atrim=end_sample=" + n + "[aout]";
  return g;
}

}  // namespace

// Input 0 is the raw RGBA canvas on stdin. With sound on, the silent base and one input per audio
// piece follow, then the soft subtitle file; the output path comes last.
Args encoder_args(const ExportOptions& o, const EncodeJob& job) {
  const std::string fps = number_text(job.fps);
  Args a = {"-hide_banner", "-loglevel", "error", "-y",
            "-f", "rawvideo", "-pix_fmt", "rgba",
            "-s", std::to_string(job.canvas_width) + "x" + std::to_string(job.canvas_height),
            "-framerate", fps, "-i", "-"};
  const double duration = static_cast<double>(job.frames) / job.fps;
  // The sample count follows the frame count: 301 frames at 30 fps is 10.0333 s, 481600 samples.
  const std::int64_t samples = std::llround(duration * 48000);
  int next = 1;
  int audio_base = -1;
  if (job.audio_on) {
    audio_base = next++;
    // The silent base runs 0.1 s past the video, so the final trim always has enough to cut.
    a.insert(a.end(), {"-f", "lavfi", "-t", number_text(duration + 0.1), "-i",
                       "anullsrc=r=48000:cl=stereo"});
    for (const auto& p : job.audio) {
      // Each piece reads length × speed seconds of source from its start: a 2 s piece at speed 0.5
      // reads 1 s.
      a.insert(a.end(), {"-ss", number_text(p.source_start), "-t", number_text(p.length * p.speed), "-i", p.media->path});
      ++next;
    }
  }
  int subs_input = -1;
  if (!job.soft_subtitles.empty()) {
    subs_input = next++;
    a.insert(a.end(), {"-f", "srt", "-i", job.soft_subtitles});
  }

  std::string v = "[0:v]";
  const bool scaled = job.out_width != job.canvas_width || job.out_height != job.canvas_height;
  // MKV keeps RGB as bgr0 and scales only when the size changes. Every other container passes
  // through the scaler, which converts to BT.709 limited-range YUV 4:2:0 even at the same size.
  if (o.container == Container::Mkv) {
    v += scaled ? "scale=" + std::to_string(job.out_width) + ":" + std::to_string(job.out_height) +
                      ":flags=bicubic,format=bgr0"
                : "format=bgr0";
  } else {
    v += "scale=" + std::to_string(job.out_width) + ":" + std::to_string(job.out_height) +
         ":flags=bicubic:out_color_matrix=bt709:out_range=tv,format=yuv420p";
  }
  v += "[vout]";
  std::string graph = v;
  if (job.audio_on) graph += ";" + audio_graph(job, audio_base, samples);
  a.insert(a.end(), {"-filter_complex", graph, "-map", "[vout]"});
  if (job.audio_on) a.insert(a.end(), {"-map", "[aout]"});
  if (subs_input >= 0) a.insert(a.end(), {"-map", std::to_string(subs_input) + ":s"});
  // The video ends with the frames the host writes; the sound is cut to the
  // same length by its own graph (a frame limit here would cut it short).
  a.insert(a.end(), {"-r", fps});

  const QualityPreset& q = preset_of(o.quality);
  const bool custom = o.quality == "custom";
  const std::string kbps = std::to_string(o.bitrate_kbps) + "k";
  switch (o.container) {
    case Container::Mp4:
      a.insert(a.end(), {"-c:v", "libx264", "-preset", custom ? "veryfast" : q.x264_preset});
      // A custom bitrate also caps the peak at that rate, with a buffer of twice it.
      if (custom) a.insert(a.end(), {"-b:v", kbps, "-maxrate", kbps, "-bufsize", std::to_string(o.bitrate_kbps * 2) + "k"});
      else a.insert(a.end(), {"-crf", std::to_string(q.x264_crf)});
      a.insert(a.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
      if (job.audio_on) a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k"});
      if (subs_input >= 0) a.insert(a.end(), {"-c:s", "mov_text"});
      a.insert(a.end(), {"-movflags", "+faststart", "-f", "mp4"});
      break;
    case Container::Webm:
      a.insert(a.end(), {"-c:v", "libvpx-vp9", "-row-mt", "1", "-deadline", "good", "-cpu-used",
                         std::to_string(q.vp9_cpu_used)});
      if (custom) a.insert(a.end(), {"-b:v", kbps});
      else a.insert(a.end(), {"-crf", std::to_string(q.vp9_crf), "-b:v", "0"});
      a.insert(a.end(), {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
      if (job.audio_on) a.insert(a.end(), {"-c:a", "libopus", "-b:a", "128k"});
      if (subs_input >= 0) a.insert(a.end(), {"-c:s", "webvtt"});
      a.insert(a.end(), {"-f", "webm"});
      break;
    case Container::Mkv:
      a.insert(a.end(), {"-c:v", "ffv1", "-level", "3"});
      if (job.audio_on) a.insert(a.end(), {"-c:a", "pcm_s16le"});
      if (subs_input >= 0) a.insert(a.end(), {"-c:s", "srt"});
      a.insert(a.end(), {"-f", "matroska"});
      break;
    case Container::Gif:
    case Container::Webp:
      break;  // written by the animation encoder, never by this command line
  }
  a.push_back(job.output);
  return a;
}

namespace {
// The crop filter in front of the scaler: whole source pixels, also at odd
// places in subsampled video.
std::string crop_filter(const Crop& crop) {
  // A width or height that is not positive means no crop and adds nothing. Otherwise the trailing
  // comma chains the crop before the scaler.
  if (crop.w <= 0 || crop.h <= 0) return {};
  return "crop=" + std::to_string(crop.w) + ":" + std::to_string(crop.h) + ":" + std::to_string(crop.x) + ":" +
         std::to_string(crop.y) + ":exact=1,";
}
}  // namespace

Args video_reader_args(const std::string& path, double seek, double fps, int tw, int th, const Crop& crop) {
  // The rate filter gives every slot the source frame showing at that time:
  // the last one that started at or before it, as a browser shows a paused
  // video (a frame stamped 567 ms is not yet showing at 17/30 s). Rounding
  // frame times up into slots does exactly that.
  const std::string vf = "fps=fps=" + number_text(fps) + ":start_time=0:round=up," + crop_filter(crop) + "scale=" +
                         std::to_string(tw) + ":" + std::to_string(th) +
                         ":flags=bilinear+accurate_rnd+full_chroma_int,format=rgba";
  // -ss before -i seeks the input to the reader's first slot. Sound, subtitle and data streams are
  // dropped, so only frames reach the pipe.
  return {"-hide_banner", "-loglevel", "error", "-nostdin", "-ss", number_text(seek), "-i", path,
          "-an", "-sn", "-dn", "-vf", vf, "-f", "rawvideo", "-pix_fmt", "rgba", "-"};
}

Args image_reader_args(const std::string& path, int tw, int th, const Crop& crop) {
  std::string vf = "format=rgba";
  // A positive width crops and scales to the given size; otherwise the image keeps its own size
  // and is only converted to RGBA. Only the first frame is read.
  if (tw > 0) {
    vf = crop_filter(crop) + "scale=" + std::to_string(tw) + ":" + std::to_string(th) +
         ":flags=bilinear+accurate_rnd+full_chroma_int,format=rgba";
  }
  return {"-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-frames:v", "1",
          "-vf", vf, "-f", "rawvideo", "-pix_fmt", "rgba", "-"};
}

}  // namespace fennlow::exporter
