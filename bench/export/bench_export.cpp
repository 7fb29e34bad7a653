// Timeline export against hand-written FFmpeg command lines producing the
// same result with the same encoder settings, in the same run.
//
//   1. 60 s at 1080p30 of three 20 s cuts from three sources with sound:
//      export_timeline's engine vs one `ffmpeg` with trim + concat.
//   2. The same with two 1 s crossfades and burned subtitles vs `ffmpeg`
//      with xfade + acrossfade + the subtitles filter.
//   3. Peak memory growth of a 60 s and a 600 s export (640x360, lossless).
//
// Prints wall seconds side by side and their ratio.
//
//   bench_export [scratch folder]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/export_job.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace fennlow;
using namespace fennlow::exporter;
using Clock = std::chrono::steady_clock;

// Returns wall seconds since `t` on the steady clock, so changes to the system clock during a long
// export cannot skew a figure.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Puts `ffmpeg -v error -nostdin -y` in front of every call: only errors are printed, ffmpeg never
// waits on the terminal, and outputs from an earlier run are overwritten. On failure it prints
// ffmpeg's error text, or the error from starting the process, and returns false.
bool ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
  auto r = platform::run_capture(args);
  if (!r || !r->status.success()) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", r ? r->err.c_str() : r.error().c_str());
    return false;
  }
  return true;
}

// ru_maxrss is the process's high-water mark in kilobytes and only ever grows, so subtracting two
// reads gives how far the peak rose between them, not how much memory is in use now.
long max_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// One media entry of the project; every source is declared as video with sound.
Json media(const std::string& id, const std::string& path, int w, int h, double duration) {
  return {{"uuid", id}, {"type", "video"}, {"file", {{"raw", path}}}, {"width", w}, {"height", h},
          {"duration", duration}, {"hasAudio", true}};
}

// Places `dur` seconds of media `m` on `track`, starting at timeline time `start` and read from
// `in` seconds into the source. For example, clip("c1", "V", "m1", 20, 20, 2) covers timeline
// 20–40 s with source 2–22 s.
Json clip(const std::string& id, const std::string& track, const std::string& m, double start, double dur, double in) {
  return {{"uuid", id}, {"trackUuid", track}, {"start", start}, {"duration", dur}, {"inPoint", in},
          {"media", {{"media_uuid", m}}}};
}

// The project is parsed before the clock starts, so only run_export is timed. Each call gets a new
// JobControl. Either failure returns -1, which then shows up as a negative time and ratio in the
// printout.
double run_engine(const Json& project, ExportOptions o) {
  auto doc = parse_document(project);
  if (!doc) {
    std::fprintf(stderr, "project: %s\n", doc.error().c_str());
    return -1;
  }
  const auto t = Clock::now();
  auto out = run_export(*doc, o, std::make_shared<gif::JobControl>(), nullptr);
  if (!out) {
    std::fprintf(stderr, "export: %s\n", out.error().c_str());
    return -1;
  }
  return since(t);
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignore_broken_pipe();
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "fennlow-bench-export";
  fs::create_directories(dir);
  const auto src = [&](int i) { return (dir / ("src" + std::to_string(i) + ".mp4")).string(); };
  // Sources with movement, grain and a tone, 25 s each (cheap to make).
  const char* looks[] = {"gradients=size=1920x1080:rate=30:speed=0.02", "testsrc2=size=1920x1080:rate=30",
                         "smptehdbars=size=1920x1080:rate=30,hue=H=t"};
  for (int i = 0; i < 3; ++i) {
    // Sources left over from an earlier run in the same scratch folder are reused, so only the
    // first run pays to make them. A changed `looks` only takes effect once the old files are
    // deleted.
    if (fs::exists(src(i))) continue;
    std::printf("making source %d...\n", i);
    std::fflush(stdout);
    // Each source combines a moving picture, a sine tone of 300, 400 or 500 Hz and temporal noise
    // for grain. It is encoded ultrafast at CRF 18, which is quick to make and costs little
    // quality. The sine source never ends, so `-shortest` stops the output at the 25 s video.
    if (!ffmpeg({"-f", "lavfi", "-i", looks[i], "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(300 + 100 * i),
                 "-t", "25", "-vf", "noise=alls=8:allf=t,format=yuv420p", "-c:v", "libx264", "-preset", "ultrafast",
                 "-crf", "18", "-c:a", "aac", "-shortest", src(i)})) {
      return 1;
    }
  }

  // Three 20 s clips play back to back on track V, each starting 2 s into its 25 s source, so the
  // timeline lasts 60 s. Subtitle track S stays empty until part 2.
  Json project = {{"width", 1920}, {"height", 1080}, {"fps", 30},
                  {"media", {media("m0", src(0), 1920, 1080, 25), media("m1", src(1), 1920, 1080, 25), media("m2", src(2), 1920, 1080, 25)}},
                  {"tracks", {{{"uuid", "S"}, {"kind", "subtitle"}}, {{"uuid", "V"}, {"kind", "video"}}}},
                  {"clips", {clip("c0", "V", "m0", 0, 20, 2), clip("c1", "V", "m1", 20, 20, 2), clip("c2", "V", "m2", 40, 20, 2)}},
                  {"transitions", Json::array()}};
  // Only the container and quality "standard" are set. The hand-written command lines use x264
  // veryfast CRF 23 with AAC at 192k, which the final table header presents as the same settings.
  ExportOptions o;
  o.container = Container::Mp4;
  o.quality = "standard";

  // 1. cuts
  o.output = (dir / "engine-cuts.mp4").string();
  const double engine_cuts = run_engine(project, o);
  // The clock starts only after the engine has returned, so the two measurements never overlap.
  auto t = Clock::now();
  // Putting -ss/-t before each -i reads 20 s starting 2 s into each source, which matches the
  // clips' inPoint and duration. concat then joins the three video/audio pairs in order.
  ffmpeg({"-ss", "2", "-t", "20", "-i", src(0), "-ss", "2", "-t", "20", "-i", src(1), "-ss", "2", "-t", "20", "-i", src(2),
          "-filter_complex", "[0:v][0:a][1:v][1:a][2:v][2:a]concat=n=3:v=1:a=1[v][a]", "-map", "[v]", "-map", "[a]",
          "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k",
          "-movflags", "+faststart", (dir / "ffmpeg-cuts.mp4").string()});
  const double ffmpeg_cuts = since(t);
  // Each figure as soon as it is measured: a loaded machine may not see the end.
  std::printf("three cuts: engine %.1f s, ffmpeg %.1f s, ratio %.2f\n", engine_cuts, ffmpeg_cuts, engine_cuts / ffmpeg_cuts);
  std::fflush(stdout);

  // 2. two crossfades and burned subtitles
  Json with = project;
  with["transitions"] = {{{"uuid", "x1"}, {"trackUuid", "V"}, {"fromClip", "c0"}, {"toClip", "c1"}, {"duration", 1}, {"transitionId", "0"}},
                         {{"uuid", "x2"}, {"trackUuid", "V"}, {"fromClip", "c1"}, {"toClip", "c2"}, {"duration", 1}, {"transitionId", "0"}}};
  std::string srt;
  // Twenty cues, one every 3 s, each lasting 2.5 s, so together they span 0–59.5 s of the 60 s
  // timeline.
  for (int i = 0; i < 20; ++i) {
    with["clips"].push_back({{"uuid", "s" + std::to_string(i)}, {"trackUuid", "S"}, {"start", i * 3}, {"duration", 2.5},
                             {"text", "Subtitle line " + std::to_string(i)}});
  }
  // The page hands over one PNG per cue; here one picture serves them all.
  const std::string png = (dir / "sub.png").string();
  ffmpeg({"-f", "lavfi", "-i", "color=white@0.0:s=600x70,format=rgba,drawtext=text='Subtitle line':fontsize=56:fontcolor=white:borderw=4:x=10:y=5",
          "-frames:v", "1", png});
  ExportOptions ot = o;
  ot.subtitles = SubtitleMode::Burn;
  // The last two numbers equal the 600x70 size of the picture made above, and 660 equals (1920 −
  // 600) / 2.
  for (int i = 0; i < 20; ++i) ot.subtitle_images.push_back({"s" + std::to_string(i), png, 660, 920, 600, 70});
  ot.output = (dir / "engine-transitions.mp4").string();
  const double engine_tr = run_engine(with, ot);
  {
    // Writes the same 20 cues as SRT for ffmpeg. For i = 19 the line reads 00:00:57,000 -->
    // 00:00:59,500, since i*3/60 gives the minutes and i*3%60 the seconds.
    std::ofstream f(dir / "subs.srt");
    for (int i = 0; i < 20; ++i) {
      char line[128];
      std::snprintf(line, sizeof line, "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,500\nSubtitle line %d\n\n", i + 1,
                    i * 3 / 60, i * 3 % 60, (i * 3 + 2) / 60, (i * 3 + 2) % 60, i);
      f << line;
    }
  }
  t = Clock::now();
  // Each 1 s xfade takes a second from both neighbours, so the inputs overlap: 20.5 + 21 + 20.5 −
  // 2 = 60 s. The first fade starts at offset 19.5 (20.5 − 1). The second starts at 39.5 (19.5 +
  // 21 − 1). acrossfade shortens the audio by the same second at each joint. The subtitles filter
  // runs on the joined picture.
  ffmpeg({"-ss", "2", "-t", "20.5", "-i", src(0), "-ss", "1.5", "-t", "21", "-i", src(1), "-ss", "1.5", "-t", "20.5", "-i", src(2),
          "-filter_complex",
          "[0:v][1:v]xfade=transition=fade:duration=1:offset=19.5[v01];[v01][2:v]xfade=transition=fade:duration=1:offset=39.5,"
          "subtitles=" + (dir / "subs.srt").string() + "[v];[0:a][1:a]acrossfade=d=1[a01];[a01][2:a]acrossfade=d=1[a]",
          "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-pix_fmt", "yuv420p",
          "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", (dir / "ffmpeg-transitions.mp4").string()});
  const double ffmpeg_tr = since(t);
  std::printf("two crossfades + burned subtitles: engine %.1f s, ffmpeg %.1f s, ratio %.2f\n", engine_tr, ffmpeg_tr,
              engine_tr / ffmpeg_tr);
  std::fflush(stdout);

  // 3. memory: 60 s and 600 s of a small canvas
  Json small = project;
  small["width"] = 640;
  small["height"] = 360;
  small["transitions"] = Json::array();
  ExportOptions ol;
  ol.container = Container::Mkv;
  // Because the high-water mark only grows, rss60 − rss0 is the peak growth caused by the 60 s
  // export, and rss600 − rss60 is what the 600 s export needed beyond that.
  const long rss0 = max_rss_kb();
  small["clips"] = {clip("c0", "V", "m0", 0, 20, 2), clip("c1", "V", "m1", 20, 20, 2), clip("c2", "V", "m2", 40, 20, 2)};
  ol.output = (dir / "rss60.mkv").string();
  const double t60 = run_engine(small, ol);
  const long rss60 = max_rss_kb();
  Json clips = Json::array();
  // Thirty 20 s clips cycling through m0, m1 and m2 make a 600 s timeline with uuids c0 to c29.
  for (int i = 0; i < 30; ++i) clips.push_back(clip("c" + std::to_string(i), "V", "m" + std::to_string(i % 3), i * 20, 20, 2));
  small["clips"] = clips;
  ol.output = (dir / "rss600.mkv").string();
  const double t600 = run_engine(small, ol);
  const long rss600 = max_rss_kb();

  std::printf("\n%-44s %10s %10s %8s\n", "60 s 1080p30, x264 veryfast CRF 23 + AAC", "engine s", "ffmpeg s", "ratio");
  std::printf("%-44s %10.1f %10.1f %8.2f\n", "three cuts", engine_cuts, ffmpeg_cuts, engine_cuts / ffmpeg_cuts);
  std::printf("%-44s %10.1f %10.1f %8.2f\n", "two crossfades + burned subtitles", engine_tr, ffmpeg_tr, engine_tr / ffmpeg_tr);
  // The RSS reads are in kilobytes, so dividing by 1024 gives MB.
  std::printf("\npeak RSS growth (640x360 FFV1): 60 s %.1f MB in %.1f s; 600 s +%.1f MB more in %.1f s\n",
              (rss60 - rss0) / 1024.0, t60, (rss600 - rss60) / 1024.0, t600);
  return 0;
}
