// native_extract_audio through the FFmpeg path and the cache: the command's
// steps, its log lines and its error texts.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/audio/audio_extract.hpp"
#include "core/audio/tests/media_fixture.hpp"
#include "core/audio/wav_header.hpp"
#include "lib/cache/cache.hpp"
#include "tests/support/command_harness.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::audio {
namespace {

using namespace testing;

// Each test gets a fresh TempDir with a `bin` folder and a `work` folder. extract() runs with only
// `bin` on PATH, so ffmpeg_runs() counts only the extractions that reached the wrapper script.
// Tones made by make_tone go to the real ffmpeg by absolute path and are not counted.
class ExtractAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // real_ffmpeg() is resolved at its first call, here, before any PathGuard narrows PATH.
    // Skipping in SetUp spares every test a missing tool.
    if (real_ffmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
    bin_ = tmp_.path() / "bin";
    fs::create_directories(bin_);
    work_ = (tmp_.path() / "work").string();
    fs::create_directories(work_);
    // A stand-in `ffmpeg` that counts its runs and hands over to the real one.
    write_script("ffmpeg", "#!/bin/sh\necho run >> '" + tmp_.file("ffmpeg-runs") + "'\nexec '" +
                               real_ffmpeg() + "' \"$@\"\n");
  }

  // owner_all gives the owner read, write and execute, so the script can be run through PATH.
  // Writing the same name again replaces the earlier script.
  void write_script(const std::string& name, const std::string& text) {
    const fs::path p = bin_ / name;
    std::ofstream(p) << text;
    fs::permissions(p, fs::perms::owner_all);
  }

  // Each wrapper run appends one line. Before the first run the file does not exist, the stream
  // fails, the loop reads nothing and the count is 0.
  int ffmpeg_runs() {
    std::ifstream in(tmp_.file("ffmpeg-runs"));
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  // Extracts with only our `bin` folder on PATH; returns the result and the
  // standard output.
  std::pair<Result<AudioExtractResult>, std::string> extract(const std::string& media,
                                                             const std::string& cache_dir) {
    // The guard restores the earlier PATH when the function returns, after the captured output has
    // been taken.
    PathGuard path(bin_.string());
    ::testing::internal::CaptureStdout();
    auto r = extract_audio(media, cache_dir);
    return {std::move(r), ::testing::internal::GetCapturedStdout()};
  }

  // `d` is the duration in seconds, passed to the sine source as text. run_ffmpeg answers "" on
  // success and its error text otherwise, so a failure shows that text in the EXPECT_EQ message.
  std::string make_tone(const std::string& name, int rate, int channels, const char* d = "0.5") {
    const std::string path = tmp_.file(name);
    std::string layout = channels == 1 ? "mono" : "stereo";
    EXPECT_EQ(run_ffmpeg({"-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + d,
                          "-ac", std::to_string(channels), path}),
              "");
    return path;
  }

  TempDir tmp_;
  fs::path bin_;
  std::string work_;
};

TEST_F(ExtractAudio, FfmpegPathWrites44100StereoThenServesTheCache) {
  const std::string media = make_tone("mono48k.wav", 48000, 1);

  auto [first, log1] = extract(media, work_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_NE(log1.find("[Audio] 使用 FFmpeg 方案提取音频...\n"), std::string::npos) << log1;
  EXPECT_EQ(ffmpeg_runs(), 1);

  EXPECT_EQ(first->sample_rate, 44100u);
  EXPECT_EQ(first->channels, 2);
  auto header = read_wav_header(first->wav_path);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->sample_rate, 44100u);
  EXPECT_EQ(header->channels, 2);
  // The expected duration is computed from the frames in the written WAV, not from the 0.5 s asked
  // of the source.
  EXPECT_DOUBLE_EQ(first->duration, static_cast<double>(header->frames()) / 44100);
  EXPECT_NEAR(first->duration, 0.5, 0.01);

  // <work>/cache/<date>/audio/<hash_id>.wav and .peak.json
  const fs::path wav(first->wav_path);
  EXPECT_EQ(wav.parent_path().filename(), "audio");
  // Three steps up from the file: <hash_id>.wav, then audio, then <date>, which leaves the cache
  // folder.
  EXPECT_EQ(wav.parent_path().parent_path().parent_path(), fs::path(work_) / "cache");
  EXPECT_EQ(wav.extension(), ".wav");
  EXPECT_EQ(first->peak_path, (wav.parent_path() / (wav.stem().string() + ".peak.json")).string());

  const auto peak_bytes = read_bytes(first->peak_path);
  const auto peaks = nlohmann::json::parse(peak_bytes.begin(), peak_bytes.end());
  EXPECT_EQ(peaks["version"], "1.0");
  EXPECT_EQ(peaks["channels"], 2);
  EXPECT_EQ(peaks["sample_rate"], 44100);
  // There is one peak per 2205 frames (50 ms at 44100 Hz), rounded up. For example, 22050 frames
  // give (22050 + 2204) / 2205 = 10 peaks, and 22051 frames give 11.
  EXPECT_EQ(peaks["data"].size(), (header->frames() + 2204) / 2205);

  // The times are taken now so the test can show that the cached call rewrites neither file.
  const auto wav_time = fs::last_write_time(first->wav_path);
  const auto peak_time = fs::last_write_time(first->peak_path);

  auto [second, log2] = extract(media, work_);
  ASSERT_TRUE(second) << second.error();
  // The count stays at 1 because the cache hit never starts ffmpeg.
  EXPECT_EQ(ffmpeg_runs(), 1);
  EXPECT_NE(log2.find("[Audio] 从缓存读取音频数据...mono48k.wav --> " + wav.filename().string() + "\n"),
            std::string::npos)
      << log2;
  EXPECT_EQ(log2.find("FFmpeg 方案"), std::string::npos);
  EXPECT_EQ(second->wav_path, first->wav_path);
  EXPECT_EQ(second->peak_path, first->peak_path);
  EXPECT_EQ(second->duration, first->duration);
  EXPECT_EQ(second->sample_rate, first->sample_rate);
  EXPECT_EQ(second->channels, first->channels);
  EXPECT_EQ(fs::last_write_time(first->wav_path), wav_time);
  EXPECT_EQ(fs::last_write_time(first->peak_path), peak_time);
}

// A change to the modification time alone, and a change to the content alone, must each miss the
// cache, run ffmpeg once more and give a new WAV path.
TEST_F(ExtractAudio, FingerprintChangeExtractsAgain) {
  const std::string media = make_tone("clip.wav", 44100, 2);
  auto [first, log1] = extract(media, work_);
  ASSERT_TRUE(first) << first.error();

  struct Change {
    const char* name;
    void (*apply)(const std::string&);
  } changes[] = {
      {"modification time only",
       [](const std::string& p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(30)); }},
      // A byte inside the first sampled chunk, with the modification time
      // put back so only the content differs from the previous call.
      {"content", [](const std::string& p) {
         auto when = fs::last_write_time(p);
         auto b = read_bytes(p);
         // XOR with a nonzero mask always changes the byte, whatever its old value.
         b.at(1000) ^= 0x55;
         write_bytes(p, b);
         fs::last_write_time(p, when);
       }},
  };
  std::string previous = first->wav_path;
  // The expected run count starts at 1 for the first extraction and grows by one per change.
  int runs = 1;
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply(media);
    auto [again, log] = extract(media, work_);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(ffmpeg_runs(), ++runs);
    EXPECT_EQ(log.find("从缓存读取"), std::string::npos) << log;
    // Each fingerprint must map to its own cache file, so no two consecutive calls may share a
    // path.
    EXPECT_NE(again->wav_path, previous);
    previous = again->wav_path;
  }
}

// A cached WAV cut to half its length must not be served. The second call runs ffmpeg again and
// must reach the same duration as the first.
TEST_F(ExtractAudio, BrokenCachedWavIsExtractedAgain) {
  const std::string media = make_tone("clip.wav", 44100, 1);
  auto [first, log1] = extract(media, work_);
  ASSERT_TRUE(first) << first.error();
  auto bytes = read_bytes(first->wav_path);
  bytes.resize(bytes.size() / 2);  // cut short, as by a full disk
  write_bytes(first->wav_path, bytes);

  auto [second, log2] = extract(media, work_);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(ffmpeg_runs(), 2);
  EXPECT_EQ(log2.find("从缓存读取"), std::string::npos);
  EXPECT_EQ(second->duration, first->duration);
}

TEST_F(ExtractAudio, ReportsFailuresWithTheirTexts) {
  const std::string silent = tmp_.file("silent.mp4");
  // A 0.3 s, 32x32 mpeg4 video with no audio track, so ffmpeg's audio extraction fails.
  ASSERT_EQ(run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10:d=0.3", "-c:v", "mpeg4", silent}),
            "");
  const std::string missing = tmp_.file("nowhere/clip.mp4");
  const std::string tone = make_tone("tone.wav", 44100, 1);

  auto [no_video, log0] = extract(missing, work_);
  ASSERT_FALSE(no_video);
  EXPECT_EQ(no_video.error(), "视频文件不存在: " + missing);
  // Zero runs: the existence check must fail before ffmpeg is started.
  EXPECT_EQ(ffmpeg_runs(), 0);

  auto [no_audio, log1] = extract(silent, work_);
  ASSERT_FALSE(no_audio);
  EXPECT_EQ(no_audio.error(), "FFmpeg 提取音频返回错误代码");

  // An `ffmpeg` that is found on PATH but cannot be started.
  write_script("ffmpeg", "#!/nonexistent/interpreter\n");
  // The script exists on PATH but its interpreter does not, so the start fails and the error
  // carries the system's own text.
  auto [no_start, log2] = extract(tone, work_);
  ASSERT_FALSE(no_start);
  EXPECT_EQ(no_start.error(), "FFmpeg 执行失败: No such file or directory");
}

// A full disk, played by a file size limit (writes past it fail with
// "File too large", for FFmpeg too, which inherits the limit and the
// ignored SIGXFSZ), on both paths. Each run is a child process, so the
// limit ends with it.
TEST_F(ExtractAudio, AFullDiskReportsTheWriteFailureAndLeavesNoCacheFile) {
  const std::string media = make_tone("long.wav", 44100, 2, "3");  // about 530 KB of WAV
  // An empty folder on PATH hides ffmpeg, which is how the `builtin` pass reaches the built-in
  // decoder.
  const fs::path no_ffmpeg = tmp_.path() / "empty-bin";
  fs::create_directories(no_ffmpeg);
  for (const bool builtin : {false, true}) {
    SCOPED_TRACE(builtin ? "built-in decoder" : "FFmpeg");
    // In the "threadsafe" style the child re-executes the test binary rather than continuing a
    // fork. The rlimit and signal changes therefore stay in that child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto extract_at_the_limit = [&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // 64 << 10 is 65536 bytes, far below the roughly 529200-byte WAV (3 s × 44100 × 2 channels ×
      // 2 bytes). The WAV write therefore fails partway.
      const struct rlimit limit = {64 << 10, 64 << 10};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      PathGuard path(builtin ? no_ffmpeg.string() : bin_.string());
      auto r = extract_audio(media, work_);
      const fs::path audio_dir = fs::path(work_) / "cache";
      std::size_t files = 0;
      // Counts regular files anywhere under the cache folder. Zero means neither a partial WAV nor
      // a peak file was left behind.
      for (const auto& e : fs::recursive_directory_iterator(audio_dir)) files += e.is_regular_file();
      std::fprintf(stderr, "%s, %zu files\n", r ? "extracted" : r.error().c_str(), files);
      // The child passes only if extraction failed with exactly the WAV write error and left no
      // file. The exit code carries this to EXPECT_EXIT, and the stderr line shows what actually
      // happened.
      const bool held = !r && r.error() == "写入 WAV 文件失败: File too large" && files == 0;
      fs::remove_all(tmp_.path());  // the child's own folder (the test ran again in it)
      std::exit(held ? 0 : 1);
    };
    EXPECT_EXIT(extract_at_the_limit(), ::testing::ExitedWithCode(0), "");
  }
  // Without the limit the same call extracts: nothing stale is in the way.
  auto [done, log] = extract(media, work_);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(log.find("从缓存读取"), std::string::npos);
}

// A non-empty cacheDir must become the work directory before extraction logs anything. An empty
// cacheDir must leave it alone.
TEST_F(ExtractAudio, NonEmptyCacheDirBecomesTheWorkDirFirst) {
  const std::string media = make_tone("clip.wav", 44100, 1, "0.2");
  const std::string other = (tmp_.path() / "other work").string();
  fs::create_directories(other);

  auto [a, log_a] = extract(media, other);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(work_dir(), other);
  // rfind with position 0 is a starts-with test: the WAV must sit under <other>/cache/.
  EXPECT_EQ(a->wav_path.rfind(other + "/cache/", 0), 0u) << a->wav_path;
  // If the set_work_dir line is missing, find gives npos, which is not less than the audio line's
  // position, so the check fails.
  EXPECT_LT(log_a.find("[set_work_dir]"), log_a.find("[Audio]")) << log_a;

  // An empty cacheDir keeps the work directory as it is.
  auto [b, log_b] = extract(media, "");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(work_dir(), other);
  EXPECT_EQ(b->wav_path, a->wav_path);
  EXPECT_EQ(log_b.find("[set_work_dir]"), std::string::npos);
}

// Through the real command table and dispatcher, as the front end calls it.
TEST_F(ExtractAudio, CommandAnswersTheResultRecord) {
  const std::string media = make_tone("clip.wav", 44100, 2, "0.3");
  // The harness looks the command up by name and passes the JSON arguments through the dispatcher.
  test_support::CommandHarness host;
  auto call = [&](Json args) {
    PathGuard path(bin_.string());
    ::testing::internal::CaptureStdout();
    auto r = host.call("native_extract_audio", std::move(args));
    ::testing::internal::GetCapturedStdout();
    return r;
  };

  const CommandResult ok = call({{"videoPath", media}, {"cacheDir", work_}});
  ASSERT_FALSE(ok.is_error()) << ok.error_text();
  const Json& j = ok.json();
  ASSERT_TRUE(j.is_object());
  // Exactly five keys, so no extra field slips into the record.
  EXPECT_EQ(j.size(), 5u);
  EXPECT_TRUE(j["wav_path"].is_string());
  EXPECT_TRUE(j["peak_path"].is_string());
  // The duration must be encoded as a floating-point number, not as an integer.
  EXPECT_TRUE(j["duration"].is_number_float());
  EXPECT_EQ(j["sample_rate"], 44100);
  EXPECT_EQ(j["channels"], 2);
  EXPECT_NEAR(j["duration"].get<double>(), 0.3, 0.01);
  EXPECT_TRUE(fs::exists(j["wav_path"].get<std::string>()));

  struct Case {
    const char* name;
    Json args;
    std::string error;
  } cases[] = {
      {"missing file", {{"videoPath", tmp_.file("absent.mp4")}, {"cacheDir", work_}},
       "视频文件不存在: " + tmp_.file("absent.mp4")},
      {"missing cacheDir", {{"videoPath", media}},
       "command native_extract_audio missing required key cacheDir"},
      {"snake-case key", {{"video_path", media}, {"cacheDir", work_}},
       "command native_extract_audio missing required key videoPath"},
  };
  // Each of these cases is rejected by the existence check or by argument checking, so none of
  // them starts ffmpeg.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult r = call(c.args);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error_text(), c.error);
  }
  const CommandResult wrong_type = call({{"videoPath", 7}, {"cacheDir", work_}});
  ASSERT_TRUE(wrong_type.is_error());
  // Only the start of the message is compared.
  EXPECT_EQ(wrong_type.error_text().rfind("invalid args `videoPath` for command `native_extract_audio`", 0), 0u)
      << wrong_type.error_text();
  // Only the first, successful call ran ffmpeg.
  EXPECT_EQ(ffmpeg_runs(), 1);
}

}  // namespace
}  // namespace fennlow::audio
