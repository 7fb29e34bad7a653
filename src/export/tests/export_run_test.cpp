// export_timeline and cancel_export_job through the real command table, with
// the real ffmpeg, sources it makes and the files it writes read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "export/jobs.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"
#include "tests/support/command_harness.hpp"

namespace fennlow::exporter {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a command and returns its standard output on success, "FAILED: " plus its standard error
// when it exits with failure, or a "cannot start" message when it could not be launched.
std::string run(std::vector<std::string> argv) {
  auto out = platform::run_capture(argv);
  if (!out) return "cannot start " + argv[0];
  return out->status.success() ? out->out : "FAILED: " + out->err;
}

// Prepends quiet, non-interactive, overwrite-always flags and returns the text only when it begins
// with "FAILED", otherwise an empty string, so ASSERT_EQ(ffmpeg(...), "") prints FFmpeg's error
// text when it fails.
std::string ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
  auto r = run(args);
  return r.rfind("FAILED", 0) == 0 ? r : "";
}

// Shared between the export's event callback and the test body; `mu` guards both `list` and
// `on_frames`.
struct Events {
  std::mutex mu;
  std::vector<std::pair<Json, std::chrono::steady_clock::time_point>> list;
  // Run on every event whose payload has stage "frames"; the cancel test uses it to learn that
  // encoding has begun.
  std::function<void()> on_frames;
};

class ExportRun : public ::testing::Test {
 protected:
  // Builds every source once for the whole suite; each ASSERT_EQ compares against an empty string,
  // so a failure shows FFmpeg's error.
  static void SetUpTestSuite() {
    // As the program does: a dead encoder is a write error, not a signal.
    platform::ignore_broken_pipe();
    // The folder name carries the process id, so two test processes running at once do not write
    // over each other's sources.
    dir_ = new fs::path(fs::temp_directory_path() / ("fennlow-export-" + std::to_string(platform::current_process_id())));
    fs::create_directories(*dir_);
    // Frame N of the counter has red N * 4, kept exactly (RGB, lossless).
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "color=black:s=64x36:r=30:d=3", "-vf",
                      "format=rgb24,geq=r='N*4':g='128':b='64'", "-c:v", "libx264rgb", "-qp", "0", "-preset",
                      "ultrafast", src("count.mp4")}),
              "");
    // A 32 x 36 picture of colour (48, 128, 192), which is 0x30, 0x80, 0xc0 in the pillarbox check
    // further down.
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "color=black:s=32x36", "-frames:v", "1", "-vf",
                      "format=rgb24,geq=r=48:g=128:b=192", src("pic.png")}),
              "");
    // One millisecond of click at the start of a silent second.
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=exprs='if(lt(n,48),0.9,0)':s=48000:d=1", "-ac", "2",
                      src("click.wav")}),
              "");
    // Sounds to mix, 48 kHz stereo with a different tone on each side: a
    // film carrying its own sound (PCM in QuickTime, so every sample has an
    // exact time), a tone and a hum.
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "color=gray:s=64x36:r=30:d=4", "-f", "lavfi", "-i",
                      "aevalsrc=exprs='0.25*sin(2*PI*330*t)|0.25*sin(2*PI*220*t)':s=48000:d=4", "-c:v",
                      "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", src("film.mov")}),
              "");
    // Different frequencies on the left and right channels, so a swapped or mixed-down channel
    // would show up in the sample-by-sample comparison.
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=exprs='0.3*sin(2*PI*440*t)|0.2*sin(2*PI*550*t)':s=48000:d=3",
                      src("tone.wav")}),
              "");
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=exprs='0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t)':s=48000:d=3",
                      src("hum.wav")}),
              "");
    // A 4 x 4 white square that stands in for the page's drawn title and subtitle pictures.
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "color=white:s=4x4", "-frames:v", "1", "-pix_fmt", "rgba", src("ink.png")}), "");
    // Text with a video extension, for the case where a source exists but cannot be decoded.
    std::ofstream(src("bad.mp4")) << "this is not a video";
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
  }
  static std::string src(const std::string& name) { return (*dir_ / name).string(); }

  // Each test writes into its own folder named after the test, so files_in(out_) sees only that
  // test's outputs.
  void SetUp() override {
    out_ = *dir_ / ("out-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(out_);
    // Registers a fresh ExportJobs in the harness for each test, with a callback that records
    // progress events and their arrival times.
    harness_.shared().put(std::make_shared<ExportJobs>(
        [this](const std::string& event, const Json& p) {
          // The callback is copied out under the lock and called after the lock is released, so a
          // callback that itself takes `events_.mu` cannot deadlock.
          std::function<void()> cb;
          {
            std::lock_guard lock(events_.mu);
            if (event == kProgressEvent) events_.list.push_back({p, std::chrono::steady_clock::now()});
            // This fires for any event whose payload has stage "frames", not only progress events.
            if (p["stage"] == "frames") cb = events_.on_frames;
          }
          if (cb) cb();
        },
        100ms));
  }

  // The counter 0.5 s in, for one second; the picture for one second; the
  // click where they meet; a subtitle.
  static Json project(const std::string& video = src("count.mp4")) {
    // The timeline is two seconds long. Frame n of c1 reads the counter at 0.5 + n/30 s, which is
    // source frame 15 + n. The 32 x 36 picture fitted into 64 x 36 covers x 16 to 47. The click
    // starts at timeline second 1, which is sample 48000.
    return Json{
        {"width", 64},
        {"height", 36},
        {"fps", 30},
        {"media",
         {{{"uuid", "v"}, {"type", "video"}, {"file", {{"raw", video}}}, {"width", 64}, {"height", 36}, {"duration", 3}, {"hasAudio", false}},
          {{"uuid", "i"}, {"type", "image"}, {"file", {{"raw", src("pic.png")}}}, {"width", 32}, {"height", 36}},
          {{"uuid", "a"}, {"type", "audio"}, {"file", {{"raw", src("click.wav")}}}, {"duration", 1}}}},
        {"tracks",
         {{{"uuid", "V1"}, {"kind", "video"}}, {{"uuid", "S1"}, {"kind", "subtitle"}}, {{"uuid", "A1"}, {"kind", "audio"}}}},
        {"clips",
         {{{"uuid", "c1"}, {"trackUuid", "V1"}, {"start", 0}, {"duration", 1}, {"inPoint", 0.5}, {"media", {{"media_uuid", "v"}}}},
          {{"uuid", "c2"}, {"trackUuid", "V1"}, {"start", 1}, {"duration", 1}, {"media", {{"media_uuid", "i"}}}},
          {{"uuid", "t1"}, {"trackUuid", "S1"}, {"start", 0.2}, {"duration", 0.6}, {"text", "hello"}},
          {{"uuid", "k"}, {"trackUuid", "A1"}, {"start", 1}, {"duration", 1}, {"media", {{"media_uuid", "a"}}}}}},
        {"transitions", Json::array()},
    };
  }

  // The job id defaults to "job-1", which the lossless test expects back in the final progress
  // event.
  CommandResult export_to(const Json& proj, Json options, const char* job = "job-1") {
    return harness_.call("export_timeline", {{"project", proj}, {"options", std::move(options)}, {"jobId", job}});
  }

  // Lists only the names directly in `d`; the refusal and cancel tests use it to check that
  // nothing, not even a partial file, was left behind.
  std::set<std::string> files_in(const fs::path& d) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
    return out;
  }

  // A heap pointer set in SetUpTestSuite and freed in TearDownTestSuite, so the path lives for
  // exactly the suite's lifetime.
  static fs::path* dir_;
  fs::path out_;
  Events events_;
  test_support::CommandHarness harness_;
};
fs::path* ExportRun::dir_ = nullptr;

// Returns an empty vector when FFmpeg cannot start or fails, so the size assertions that follow
// fail instead of reading garbage.
std::vector<std::uint8_t> decode(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = platform::run_capture(argv);
  if (!out || !out->status.success()) return {};
  return std::vector<std::uint8_t>(out->out.begin(), out->out.end());
}

TEST_F(ExportRun, LosslessExportHasEveryFrameFromItsSourceTimeAndTheSoundInPlace) {
  const std::string target = (out_ / "film.mkv").string();
  // The mkv export is the lossless one, so decoded pixel values can be compared exactly.
  auto r = export_to(project(), {{"format", "mkv"}, {"output", target}});
  ASSERT_FALSE(r.is_error()) << r.error_text();
  // 2 s of timeline at 30 fps gives 60 frames.
  EXPECT_EQ(r.json()["frames"], 60);
  EXPECT_EQ(r.json()["path"], target);
  EXPECT_EQ(files_in(out_), std::set<std::string>{"film.mkv"});

  // The whole video as packed RGB, 64 * 36 * 3 bytes per frame.
  auto rgb = decode({"-i", target, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  const std::size_t frame = 64 * 36 * 3;
  ASSERT_EQ(rgb.size(), 60 * frame);
  auto px = [&](int n, int x, int y) { return rgb.data() + n * frame + (y * 64 + x) * 3; };
  for (int n : {0, 1, 10, 29}) {
    SCOPED_TRACE(n);
    // The counter's red is 4 * source frame: timeline frame 10 shows source frame 25, so red is
    // 100.
    EXPECT_EQ(px(n, 10, 10)[0], (15 + n) * 4);  // source frame 15 + n
    EXPECT_EQ(px(n, 10, 10)[1], 128);
  }
  // The picture, pillarboxed.
  for (int n : {30, 59}) {
    // (20, 18) lies inside the fitted picture, which spans x 16 to 47.
    EXPECT_EQ(std::vector<int>(px(n, 20, 18), px(n, 20, 18) + 3), (std::vector<int>{0x30, 0x80, 0xc0}));
    // (5, 18) lies in the left pillarbox, which must stay black.
    EXPECT_EQ(std::vector<int>(px(n, 5, 18), px(n, 5, 18) + 3), (std::vector<int>{0, 0, 0}));
  }

  auto pcm = decode({"-i", target, "-f", "s16le", "-ac", "2", "-ar", "48000", "-"});
  // 2 s * 48000 samples * 2 channels * 2 bytes = 384000 bytes.
  ASSERT_EQ(pcm.size(), 2u * 48000 * 2 * 2);  // exactly 2 s of 16-bit stereo
  std::size_t first = 0;
  // Steps over whole stereo frames of 4 bytes and reads the left channel only. The click's 0.9
  // level is about 29490 in 16-bit, well above the 16000 threshold.
  for (std::size_t i = 0; i < pcm.size() / 4; ++i) {
    std::int16_t s;
    std::memcpy(&s, pcm.data() + i * 4, 2);
    if (s > 16000) {
      first = i;
      break;
    }
  }
  // The click clip starts at timeline second 1, which is sample 48000; 48 samples is 1 ms at 48
  // kHz.
  EXPECT_NEAR(static_cast<double>(first), 48000, 48);  // the click lands on the cut, within 1 ms

  // Progress: a start, frames with percent and rate, and the end.
  std::lock_guard lock(events_.mu);
  // At least the start and end events must be there; how many "frames" events come between depends
  // on timing.
  ASSERT_GE(events_.list.size(), 2u);
  EXPECT_EQ(events_.list.front().first["stage"], "start");
  EXPECT_EQ(events_.list.back().first["stage"], "done");
  EXPECT_EQ(events_.list.back().first["percent"], 100.0);
  EXPECT_EQ(events_.list.back().first["id"], "job-1");
}

// Decodes any file's sound to interleaved 32-bit float stereo at 48 kHz, so samples can be
// compared directly with the expected mix.
std::vector<float> decode_sound(const std::string& path) {
  auto bytes = decode({"-i", path, "-vn", "-f", "f32le", "-ac", "2", "-ar", "48000", "-"});
  std::vector<float> out(bytes.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// The exported sound against the mix worked out here from the decoded
// sources, sample by sample: each clip's stretch of its source at its
// timeline place, times its clip and track volume, its fades and the
// transition's crossfade; a muted track and, with a solo track, the others
// stay silent.
TEST_F(ExportRun, ExportedSoundIsTheMixOfTheSourcesSampleBySample) {
  const Json proj{
      {"width", 64},
      {"height", 36},
      {"fps", 30},
      {"media",
       {{{"uuid", "f"}, {"type", "video"}, {"file", {{"raw", src("film.mov")}}}, {"width", 64}, {"height", 36}, {"duration", 4}, {"hasAudio", true}},
        {{"uuid", "t"}, {"type", "audio"}, {"file", {{"raw", src("tone.wav")}}}, {"duration", 3}},
        {{"uuid", "h"}, {"type", "audio"}, {"file", {{"raw", src("hum.wav")}}}, {"duration", 3}}}},
      {"tracks",
       {{{"uuid", "V1"}, {"kind", "video"}},
        {{"uuid", "A1"}, {"kind", "audio"}, {"volumeDb", 3}},
        {{"uuid", "A2"}, {"kind", "audio"}, {"muted", true}}}},
      {"clips",
       {{{"uuid", "v"}, {"trackUuid", "V1"}, {"start", 0}, {"duration", 2}, {"inPoint", 0.5}, {"media", {{"media_uuid", "f"}}},
         {"volumeDb", -6}, {"fadeIn", 0.5}},
        {{"uuid", "w"}, {"trackUuid", "V1"}, {"start", 2}, {"duration", 1}, {"inPoint", 1}, {"media", {{"media_uuid", "f"}}}},
        {{"uuid", "a"}, {"trackUuid", "A1"}, {"start", 1}, {"duration", 1.5}, {"inPoint", 0.25}, {"media", {{"media_uuid", "t"}}},
         {"fadeOut", 0.5}},
        {{"uuid", "m"}, {"trackUuid", "A2"}, {"start", 0}, {"duration", 2}, {"media", {{"media_uuid", "h"}}}}}},
      {"transitions", {{{"uuid", "x"}, {"trackUuid", "V1"}, {"fromClip", "v"}, {"toClip", "w"}, {"duration", 0.4}}}},
  };
  const auto film = decode_sound(src("film.mov"));
  const auto tone = decode_sound(src("tone.wav"));
  ASSERT_EQ(film.size(), 4u * 48000 * 2);
  ASSERT_EQ(tone.size(), 3u * 48000 * 2);
  // Rounds a time to the nearest sample index and returns 0 outside the decoded data, which stands
  // for silence before and after a source.
  auto at = [](const std::vector<float>& s, double seconds, int ch) -> double {
    const long long i = std::llround(seconds * 48000);
    return i >= 0 && 2 * i + ch < static_cast<long long>(s.size()) ? s[2 * i + ch] : 0.0;
  };
  auto ramp = [](double x) { return std::clamp(x, 0.0, 1.0); };
  // -6 dB and +3 dB as amplitude factors, about 0.501 and 1.413.
  const double db6 = std::pow(10.0, -6.0 / 20), db3 = std::pow(10.0, 3.0 / 20);
  // Timeline seconds t -> the sample the mix should have on channel ch.
  auto mix = [&](double t, int ch, bool solo) {
    // Track A2 is muted, so the hum never enters the expected sum. With A1 solo, both V1 clips
    // drop out as well.
    double sum = 0;
    // Clip v gets a 0.5 s fade-in and is stretched 0.2 s past its end by the 0.4 s transition to
    // w, fading out from 1.8 to 2.2. At t = 0.25 its gain is 0.501 * 0.5, about 0.25, and it reads
    // the film at 0.75 s.
    if (!solo && t < 2.2) sum += db6 * ramp(t / 0.5) * ramp((2.2 - t) / 0.4) * at(film, 0.5 + t, ch);  // v, out to 2.2
    // Clip w starts 0.2 s early for the transition and fades in over 0.4 s. Its inPoint 1 falls at
    // t = 2, so at t = 1.8 it reads the film at 0.8 s.
    if (!solo && t >= 1.8) sum += ramp((t - 1.8) / 0.4) * at(film, 1 + (t - 2), ch);                  // w, in from 1.8
    // Clip a runs from 1 to 2.5 s at +3 dB from the track and fades out over its last 0.5 s. At t
    // = 2.25 its gain is 1.413 * 0.5.
    if (t >= 1 && t < 2.5) sum += db3 * ramp((2.5 - t) / 0.5) * at(tone, 0.25 + (t - 1), ch);         // a
    return sum;
  };

  // Both runs export the same project; only A1's solo flag differs.
  for (bool solo : {false, true}) {
    SCOPED_TRACE(solo ? "A1 solo" : "all tracks");
    Json p = proj;
    if (solo) p["tracks"][1]["solo"] = true;
    const std::string target = (out_ / (solo ? "solo.mkv" : "mix.mkv")).string();
    auto r = export_to(p, {{"format", "mkv"}, {"output", target}});
    ASSERT_FALSE(r.is_error()) << r.error_text();
    const auto got = decode_sound(target);
    // The output runs to 3 s, the end of clip w, even when solo silences it.
    ASSERT_EQ(got.size(), 3u * 48000 * 2);
    double worst = 0;
    long long worst_at = 0;
    for (long long i = 0; i < 3 * 48000; ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        const double d = std::abs(got[2 * i + ch] - mix(i / 48000.0, ch, solo));
        if (d > worst) {
          worst = d;
          worst_at = i;
        }
      }
    }
    // 16-bit PCM holds the mix to 1/32768.
    EXPECT_LT(worst, 1e-4) << "at sample " << worst_at;
  }
}

TEST_F(ExportRun, Mp4AndWebmCarryTheirStreamsAndSoftSubtitlesReadBackAsWritten) {
  struct Case {
    const char* format;
    std::vector<std::string> codecs;
  } cases[] = {{"mp4", {"h264", "aac", "mov_text"}}, {"webm", {"vp9", "opus", "webvtt"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string target = (out_ / (std::string("film.") + c.format)).string();
    // Soft subtitles at 128 x 72 and 25 fps, starting the range at 0.4 s.
    auto r = export_to(project(), {{"format", c.format}, {"output", target}, {"subtitles", "soft"},
                                   {"width", 128}, {"height", 72}, {"fps", 25}, {"rangeStart", 0.4}});
    ASSERT_FALSE(r.is_error()) << r.error_text();
    // The range runs from 0.4 to the 2 s end: 1.6 s * 25 fps = 40 frames.
    EXPECT_EQ(r.json()["frames"], 40);  // 1.6 s at 25 fps
    const std::string probe = run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                   "stream=codec_name,width,height,nb_read_frames:format=duration", "-of",
                                   "default=nw=1", target});
    for (const auto& codec : c.codecs) EXPECT_NE(probe.find("codec_name=" + codec), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=128\nheight=72"), std::string::npos) << probe;
    // -count_frames makes ffprobe decode the stream, so this counts frames actually written, not
    // the container's claim.
    EXPECT_NE(probe.find("nb_read_frames=40"), std::string::npos) << probe;
    const auto dur = probe.find("duration=");
    ASSERT_NE(dur, std::string::npos);
    EXPECT_NEAR(std::stod(probe.substr(dur + 9)), 1.6, 0.05) << probe;

    // The cue's text as written, at its place relative to the pictures (a
    // WebM starts all streams a few milliseconds late for Opus's pre-skip).
    const std::string srt = (out_ / (std::string(c.format) + ".srt")).string();
    // -copyts keeps the cue's timestamps as stored, so they can be compared with the video
    // stream's start.
    ASSERT_EQ(ffmpeg({"-i", target, "-map", "0:s", "-copyts", srt}), "");
    std::ifstream in(srt);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(" --> "), std::string::npos) << text;
    // Everything after the timing line must be exactly the cue text followed by a blank line.
    EXPECT_EQ(text.substr(text.find('\n', text.find(" --> "))), "\nhello\n\n");
    const std::string cue = run({"ffprobe", "-v", "error", "-select_streams", "s", "-show_entries",
                                 "packet=pts_time,duration_time", "-of", "csv=p=0", target});
    const std::string video = run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                   "stream=start_time", "-of", "csv=p=0", target});
    ASSERT_FALSE(cue.empty());
    // The cue must start with the pictures, within 2 ms, whatever offset the container gives all
    // streams.
    EXPECT_NEAR(std::stod(cue) - std::stod(video), 0.0, 0.002) << cue << video;
    // The subtitle ran from 0.2 to 0.8 s; with the range starting at 0.4 only 0.4 s of it is left.
    EXPECT_NEAR(std::stod(cue.substr(cue.find(',') + 1)), 0.4, 0.002) << cue;
  }
  // MP4: the subtitle file FFmpeg writes from it is the timeline's.
  ASSERT_EQ(ffmpeg({"-i", (out_ / "film.mp4").string(), (out_ / "back.srt").string()}), "");
  std::ifstream back(out_ / "back.srt");
  // Re-timed to the range: the cue begins at 0 and ends at 0.4.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(back)), {}), "1\n00:00:00,000 --> 00:00:00,400\nhello\n\n");
  // Sidecar subtitles sit next to the file.
  const std::string target = (out_ / "side.mp4").string();
  // Without a range the sidecar keeps the timeline's 0.2 to 0.8 s. With audio off and sidecar
  // subtitles the mp4 should carry one stream only.
  auto r = export_to(project(), {{"format", "mp4"}, {"output", target}, {"subtitles", "sidecar"}, {"audio", false}});
  ASSERT_FALSE(r.is_error()) << r.error_text();
  std::ifstream in(out_ / "side.srt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "1\n00:00:00,200 --> 00:00:00,800\nhello\n\n");
  // One line of output means exactly one stream, the video.
  EXPECT_EQ(run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", target}), "video\n");
}

TEST_F(ExportRun, TitlesAreDrawnInEveryModeAndSubtitlePicturesOnlyWhenBurned) {
  // A title on a picture track above the others from 1 s to 2 s; the page's
  // pictures: a 4 x 4 white square for the title and one for the subtitle.
  Json proj = project();
  // Inserted first so the title track sits above the other tracks.
  proj["tracks"].insert(proj["tracks"].begin(), Json{{"uuid", "V0"}, {"kind", "video"}});
  proj["clips"].push_back({{"uuid", "ti"}, {"trackUuid", "V0"}, {"start", 1}, {"duration", 1}, {"text", "Title"}});
  // The title's square sits at (2, 2), over the pillarbox area; the subtitle's square sits at (50,
  // 30).
  const Json images = {{{"clip", "ti"}, {"path", src("ink.png")}, {"x", 2}, {"y", 2}, {"width", 4}, {"height", 4}},
                       {{"clip", "t1"}, {"path", src("ink.png")}, {"x", 50}, {"y", 30}, {"width", 4}, {"height", 4}}};
  for (const char* mode : {"none", "burn"}) {
    SCOPED_TRACE(mode);
    const std::string target = (out_ / (std::string(mode) + ".mkv")).string();
    auto r = export_to(proj, {{"format", "mkv"}, {"output", target}, {"subtitles", mode}, {"audio", false},
                              {"subtitleImages", images}});
    ASSERT_FALSE(r.is_error()) << r.error_text();
    auto rgb = decode({"-i", target, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const std::size_t frame = 64 * 36 * 3;
    ASSERT_EQ(rgb.size(), 60 * frame);
    auto px = [&](int n, int x, int y) { return std::vector<int>(rgb.data() + n * frame + (y * 64 + x) * 3, rgb.data() + n * frame + (y * 64 + x) * 3 + 3); };
    const std::vector<int> white{255, 255, 255};
    // Frame 45 is 1.5 s, inside the title's 1 to 2 s, and (3, 3) is inside the square at (2, 2).
    EXPECT_EQ(px(45, 3, 3), white);                          // the title, over the pillarbox
    // Frame 15 is 0.5 s: counter source frame 30, so red 120, green 128 and blue 64.
    EXPECT_EQ(px(15, 3, 3), (std::vector<int>{120, 128, 64}));  // before it: the counter
    // At 0.5 s the subtitle's 0.2 to 0.8 s span is active, but its square is drawn only in burn
    // mode.
    EXPECT_EQ(px(15, 51, 31) == white, std::string(mode) == "burn");
  }
}

TEST_F(ExportRun, RefusesWhatItCannotReadOrWriteBeforeStartingAndLeavesNothing) {
  struct Case {
    const char* what;
    Json project;
    std::string output;
    const char* expect;
  } cases[] = {
      {"missing source", project(src("gone.mp4")), (out_ / "a.mkv").string(), "gone.mp4: "},
      {"output folder", project(), (out_ / "no-such-folder" / "a.mkv").string(), "输出文件夹不存在"},
      {"undecodable source", project(src("bad.mp4")), (out_ / "a.mkv").string(), "bad.mp4"},
  };
  // Each case must fail before any output is written, so the folder stays empty after every one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = export_to(c.project, {{"format", "mkv"}, {"output", c.output}});
    ASSERT_TRUE(r.is_error());
    EXPECT_NE(r.error_text().find(c.expect), std::string::npos) << r.error_text();
    EXPECT_TRUE(files_in(out_).empty());
  }
  // The missing source becomes black and silence when the user says so.
  auto r = export_to(project(src("gone.mp4")), {{"format", "mkv"}, {"output", (out_ / "a.mkv").string()}, {"allowMissing", true}});
  ASSERT_FALSE(r.is_error()) << r.error_text();
  // Only files an export wrote can be opened.
  auto opened = harness_.call("open_exported_file", {{"path", src("pic.png")}});
  // A source file was never written by an export, so opening it is refused.
  ASSERT_TRUE(opened.is_error());
  EXPECT_NE(opened.error_text().find("只能打开本次导出的文件"), std::string::npos);
  // Arguments the panel could not have sent.
  for (const Json& bad : {Json{{"format", "avi"}, {"output", "/tmp/x"}}, Json{{"format", "mp4"}},
                          Json{{"format", "mp4"}, {"output", "/tmp/x"}, {"quality", "custom"}},
                          Json{{"format", "mp4"}, {"output", std::string("/tmp/x\0.mp4", 11)}}}) {
    // The four cases are an unknown format, no output path, custom quality with no bitrate, and an
    // output path holding a NUL byte, which the 11-character string keeps.
    auto e = export_to(project(), bad);
    ASSERT_TRUE(e.is_error());
    // All of them fail argument checking with the command's standard message, not a later export
    // error.
    EXPECT_NE(e.error_text().find("invalid args `options` for command `export_timeline`"), std::string::npos);
  }
}

TEST_F(ExportRun, CancelStopsWithinHalfASecondOneExportAtATime) {
  Json long_project = project();
  long_project["width"] = 640;
  long_project["height"] = 360;
  // clips[1] is the still picture, so the timeline becomes about two minutes of 640 x 360 frames.
  long_project["clips"][1]["duration"] = 120;  // a long still: thousands of frames
  const std::string target = (out_ / "long.mkv").string();

  std::promise<void> running;
  std::atomic<bool> once{false};
  // `once` makes sure the promise is set only once, since calling set_value a second time would
  // throw.
  events_.on_frames = [&] {
    if (!once.exchange(true)) running.set_value();
  };
  // Runs the long export on its own thread, because export_to blocks until the job ends.
  auto first = std::async(std::launch::async, [&] { return export_to(long_project, {{"format", "mkv"}, {"output", target}}, "long"); });
  // Waits up to 20 s for the first "frames" event, which means encoding is really under way.
  ASSERT_EQ(running.get_future().wait_for(20s), std::future_status::ready);

  // While one job runs, a second one is refused.
  auto second = export_to(project(), {{"format", "mkv"}, {"output", (out_ / "b.mkv").string()}}, "other");
  ASSERT_TRUE(second.is_error());
  EXPECT_NE(second.error_text().find("已有一个导出正在进行"), std::string::npos);
  // Cancelling an id that is not running returns false and leaves the long job alone.
  EXPECT_EQ(harness_.call("cancel_export_job", {{"id", "other"}}).json(), false);

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(harness_.call("cancel_export_job", {{"id", "long"}}).json(), true);
  auto r = first.get();
  const auto took = std::chrono::steady_clock::now() - asked;
  // Measured from the cancel call to export_to's return, including cleanup.
  EXPECT_LT(took, 500ms);
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), "已取消");
  // Cancelling must also remove the partly written output.
  EXPECT_TRUE(files_in(out_).empty());
  std::lock_guard lock(events_.mu);
  EXPECT_EQ(events_.list.back().first["stage"], "cancelled");
  // Frames were reported at least twice a second.
  for (std::size_t i = 2; i + 1 < events_.list.size(); ++i) {
    // Starts at index 2 to skip the start event and the gap before the first frame, and stops
    // before the final "cancelled" event.
    EXPECT_LT(events_.list[i].second - events_.list[i - 1].second, 500ms);
  }
}

TEST_F(ExportRun, AFullDiskStopsTheExportSaysSoAndLeavesNothing) {
  // A 300 KiB file system; mounting needs the right to, which not every
  // machine gives.
  const fs::path small = out_ / "small-disk";
  fs::create_directories(small);
  // Skips the test when mount prints anything (run returns "" only on success with no output) or
  // when the folder is not a mount point afterwards.
  if (!run({"mount", "-t", "tmpfs", "-o", "size=300k", "tmpfs", small.string()}).empty() ||
      run({"mountpoint", "-q", small.string()}).rfind("FAILED", 0) == 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  // Unmounts in its destructor, so the file system is released even when an ASSERT below returns
  // early.
  struct Unmount {
    fs::path p;
    ~Unmount() { run({"umount", p.string()}); }
  } unmount{small};
  Json big = project();
  big["width"] = 640;
  big["height"] = 360;
  // A 640 x 360 export written into the 300 KiB file system, which the test expects to run out of
  // space.
  auto r = export_to(big, {{"format", "mkv"}, {"output", (small / "film.mkv").string()}});
  ASSERT_TRUE(r.is_error());
  EXPECT_NE(r.error_text().find("磁盘空间不足"), std::string::npos) << r.error_text();
  // A failed write must leave no partial file on the full disk.
  EXPECT_TRUE(files_in(small).empty());
}

}  // namespace
}  // namespace fennlow::exporter
