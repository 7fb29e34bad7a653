// The commands that take paths and JSON (file commands, the cache folder,
// audio extraction, animation export, saving a PNG, the key-value store,
// the extension commands) under the seeded generator of ipc/fuzz, fed
// from all three sides: the page's arguments (generated, and mutated as
// text before the limited parse), files on disk (the store, plugins.json,
// manifest.json) and the network (a catalogue served on 127.0.0.1).
//
// Everything happens inside a scratch folder. A folder outside it, which
// links inside lead to (a folder, a file, a folder holding only .git),
// must come through untouched. Any crash fails the run; the figures are
// printed. FENNLOW_FUZZ_INPUTS / FENNLOW_FUZZ_SECONDS / FENNLOW_FUZZ_SEED
// change the budget.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/command_table.hpp"
#include "ipc/call_support.hpp"
#include "ipc/fuzz/generator.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/executors.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "media_backends/gif/sessions.hpp"
#include "python/manager/python_manager.hpp"
#include "python/settings.hpp"
#include "shell/commands.hpp"
#include "lib/commands/command.hpp"

namespace fennlow {
namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
using ipc::fuzz::Rng;

// Reads the whole file as bytes. A missing file gives an empty string, which makes
// outside_intact() return false rather than throw.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the parent folders first so a seeded document can land where no folder exists yet. The
// file is replaced, not appended to.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Serves whatever body is current to every GET, one connection at a time.
class BodyServer {
 public:
  // Port 0 lets the system pick a free port, which url() then reads back from the acceptor.
  BodyServer() : acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~BodyServer() {
    stop_ = true;
    boost::system::error_code ec;
    net::ip::tcp::socket poke(io_);
    // serve() blocks in accept(), so after stop_ is set a throwaway connection wakes it. serve()
    // then sees stop_ and leaves its loop, which lets join() return.
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/c"; }
  void set(std::string body) {
    std::lock_guard lock(mu_);
    body_ = std::move(body);
  }

 private:
  void serve() {
    while (!stop_) {
      boost::system::error_code ec;
      net::ip::tcp::socket s(io_);
      acceptor_.accept(s, ec);
      if (ec || stop_) continue;
      net::streambuf head;
      // The request head is read and ignored: every path and method gets the same body.
      net::read_until(s, head, "\r\n\r\n", ec);
      std::string body;
      {
        std::lock_guard lock(mu_);
        // The body is copied under the lock, so the test thread may call set() while a reply is
        // being written.
        body = body_;
      }
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      net::write(s, net::buffer(reply), ec);
    }
  }
  net::io_context io_;
  net::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  // An empty object until the test sets a document.
  std::string body_ = "{}";
};

struct Sandbox {
  // The process id keeps concurrent runs apart. The constructor removes whatever already lies
  // under that name.
  fs::path base = fs::temp_directory_path() / ("fennlow-fuzz-commands-" + std::to_string(::getpid()));
  fs::path root = base / "root";
  fs::path outside = base / "outside";
  fs::path work = root / "work";

  Sandbox() {
    fs::remove_all(base);
    put(outside / "precious" / "keep.txt", "keep");
    put(outside / "precious" / "sub" / "deep.txt", "deep");
    put(outside / "only_git" / ".git" / "HEAD", "ref: refs/heads/main");
    put(root / "dir" / "a.txt", "a");
    put(root / "media.wav", tiny_wav());
    // These links inside root lead to the outside folder. A command that follows them and writes
    // or removes would change what outside_intact() checks.
    fs::create_symlink(outside / "precious", root / "link_dir");
    fs::create_symlink(outside / "precious" / "keep.txt", root / "link_file");
    fs::create_symlink(outside / "only_git", root / "link_git");
    fs::create_directories(work / "python" / "fennlow_nodes" / "ext");
    // A link inside the extension tree covers commands that walk fennlow_nodes.
    fs::create_symlink(outside / "only_git", work / "python" / "fennlow_nodes" / "link_git");
  }
  ~Sandbox() {
    std::error_code ec;
    // The test made root the working directory. Moving out first lets remove_all delete the whole
    // tree.
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(base, ec);
  }
  // What lies outside is as it was.
  bool outside_intact() const {
    return slurp(outside / "precious" / "keep.txt") == "keep" &&
           slurp(outside / "precious" / "sub" / "deep.txt") == "deep" &&
           slurp(outside / "only_git" / ".git" / "HEAD") == "ref: refs/heads/main";
  }
  // Only paths inside the sandbox (relative ones resolve there too) and
  // never a step up: the generator may not reach anything else.
  // The sandbox itself (a remove of it would end the run early) is not
  // named either.
  bool confined(const Json& value) const {
    if (value.is_string()) {
      const std::string& s = value.get_ref<const std::string&>();
      // Any "..", even inside a longer name, is refused outright, so no string can climb out
      // lexically.
      if (s.find("..") != std::string::npos) return false;
      std::string normal = fs::path(s).lexically_normal().string();
      while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
      // root + "/" normalises to root once trailing slashes are trimmed, so it is refused. So is
      // ".", which names root because root is the working directory.
      if (normal == "." || normal == root.string()) return false;
      // An absolute string must start with root and a slash. Anything else resolves under the
      // working directory, and a prefixed string such as "file:" + an absolute path passes here,
      // because it doesn't start with a slash.
      return s.empty() || s[0] != '/' || s.rfind(root.string() + "/", 0) == 0;
    }
    if (value.is_structured()) {
      // An array or object passes only if every nested value does. Object keys themselves are not
      // checked.
      for (const auto& item : value) {
        if (!confined(item)) return false;
      }
    }
    return true;
  }

  static std::string tiny_wav() {
    std::string w = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) w += static_cast<char>(v >> (8 * i)); };
    auto u16 = [&](std::uint16_t v) { w += static_cast<char>(v); w += static_cast<char>(v >> 8); };
    const std::uint32_t samples = 800;
    // Builds a mono 16-bit PCM WAV at 8000 Hz. The RIFF size is 36 header bytes plus 1600 data
    // bytes, the byte rate is 8000 × 2 = 16000 and the block align is 2.
    u32(36 + samples * 2);
    w += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
    w += "data";
    u32(samples * 2);
    // A sawtooth with a 40-sample period from 0 to 31200, so 200 Hz for 0.1 s, gives the audio
    // commands a real file to decode.
    for (std::uint32_t i = 0; i < samples; ++i) u16(static_cast<std::uint16_t>((i % 40) * 800));
    return w;
  }
};

class Generator {
 public:
  Generator(Rng& rng, const Sandbox& box, std::string catalogue_url)
      : rng_(rng), box_(box), catalogue_url_(std::move(catalogue_url)) {}

  // A path inside the sandbox, absolute or relative, through links, with
  // long names, trailing separators and dots, a NUL, or a protocol prefix.
  std::string path() {
    // The names cover plain and linked entries, a non-ASCII name, empty and ".", a 255-character
    // name, a 244-character name with an extension, and an embedded NUL built with an explicit
    // length.
    static const std::vector<std::string> parts = {
        "a",         "b.txt",         "dir",         "dir/a.txt",       "link_dir",      "link_file",
        "link_git",  "new",           "media.wav",   "名字.wav",        ".",             "",
        "work",      "work/python",   "work/python/fennlow_nodes",      "work/python/fennlow_nodes/ext",
        std::string(255, 'n'),        std::string(240, 'm') + ".mp4",   std::string("x\0y", 3)};
    // Half the prefixes are empty so most paths stay plain. The others probe URL and
    // protocol-style prefixes in front of a path.
    static const std::vector<std::string> prefixes = {"", "", "", "", "http://127.0.0.1:9/", "concat:",
                                                      "subfile:,,start,0,end,9,,:", "file:"};
    static const std::vector<std::string> suffixes = {"", "", "", "/", "/.", "//./"};
    // One path in four is relative.
    std::string p = rng_() % 4 == 0 ? std::string() : box_.root.string() + "/";
    // One to three parts are joined with slashes.
    for (unsigned i = 0, n = 1 + rng_() % 3; i < n; ++i) p += (i ? "/" : "") + parts[rng_() % parts.size()];
    p += suffixes[rng_() % suffixes.size()];
    return prefixes[rng_() % prefixes.size()] + p;
  }

  // A value of any kind, nested up to six levels, sometimes thousands.
  Json value() {
    // One value in eight is deeply nested. Text that the limited parse rejects is sent on as a
    // plain string.
    const std::string text = rng_() % 8 == 0 ? ipc::fuzz::deep_json(rng_) : ipc::fuzz::random_json(rng_, 0, 6, keys());
    auto parsed = ipc::parse_args(text);
    return parsed ? std::move(*parsed) : Json(text);
  }

  // A JSON text as another program could leave it on disk or send it:
  // generated, deep, or a valid list object mutated.
  std::string document() {
    static const std::vector<std::string> pool = {
        R"({"plugins":{"ext":{"name":"演示","path":"fennlow_nodes/ext","nodes":[{"id":"a","inputs":{}}]}},"errors":{},"python_version":"3.11","updated_at":1})",
        R"({"extensions":[{"name":"x","url":"https://example/x.git","tags":["a"]}]})",
        R"({"id":"ext","inputs":{"image":{"type":"IMAGE"}},"outputs":[1,2.5,null,true]})"};
    // Half of all documents are a valid sample that has been mutated, so parsers get past their
    // first checks more often than with random text.
    switch (rng_() % 4) {
      case 0: return ipc::fuzz::deep_json(rng_);
      case 1: return ipc::fuzz::random_json(rng_, 0, 8, keys());
      default: {
        std::string s = pool[rng_() % pool.size()];
        ipc::fuzz::mutate(rng_, s, pool, 0);
        return s;
      }
    }
  }

  // The name of a command and its arguments.
  std::pair<std::string, Json> call() {
    static const char* one_path[] = {"native_remove", "native_read_text", "native_read_binary", "native_exists",
                                     "native_mkdir", "native_read_dir", "native_read_files", "native_read_directories",
                                     "native_get_parent", "native_get_file_size", "native_get_file_metadata",
                                     "native_get_file_hash"};
    // The twenty cases carry uneven weights: cases 0 to 3 pick a single-path command, and
    // native_remove also has case 4 of its own.
    switch (rng_() % 20) {
      case 0: case 1: case 2: case 3:
        return {one_path[rng_() % std::size(one_path)], {{"path", path()}}};
      case 4:
        return {"native_remove", {{"path", path()}}};
      case 5:
        return {rng_() % 2 ? "native_copy_file" : "native_move_file", {{"src", path()}, {"dst", path()}}};
      case 6:
        return {"native_save_text", {{"path", path()}, {"content", std::string(rng_() % 64, 't')}}};
      case 7:
        return {"native_write_binary", {{"path", path()}, {"data", Json::array({1, 2, 255})}}};
      case 8:
        return {"native_join_path", {{"base", path()}, {"sub", path()}}};
      case 9:
        return {"native_get_cache_path", {{"subDir", rng_() % 2 ? path() : std::string("audio")}}};
      case 10:
        return {"save_image_as_png", {{"source", path()}, {"destination", path()}}};
      case 11:
        return {"native_extract_audio", {{"videoPath", path()}, {"cacheDir", rng_() % 2 ? box_.work.string() : ""}}};
      case 12: {
        // Half the exports ask for 65535 × 65535 frames, the top of a 16-bit range.
        const bool big = rng_() % 2;
        return {"generate_gif_ffmpeg",
                {{"inputPath", path()},
                 {"startTime", 0},
                 {"duration", 0.2},
                 {"options",
                  {{"width", big ? 65535 : 16}, {"height", big ? 65535 : 16}, {"fps", 5}, {"quality", 50},
                   {"transparent", rng_() % 2 == 0}}}}};
      }
      case 13: case 14:
        // Store names include an empty one, a dotted one, a hidden one and one with a slash, and
        // the keys include a non-ASCII one.
        return {"host.store.set", {{"store", store_name()}, {"key", rng_() % 2 ? "k" : "名"}, {"value", value()}}};
      case 15:
        return {rng_() % 2 ? "host.store.get" : "host.store.keys", {{"store", store_name()}, {"key", "k"}}};
      case 16:
        // The clone source is fixed; only the target path varies.
        return {"git_clone_repository", {{"url", "http://127.0.0.1:9/r.git"}, {"target_path", path()}}};
      case 17:
        return {"get_python_plugin_manifest", {{"path", rng_() % 2 ? std::string("fennlow_nodes/ext") : path()}}};
      case 18:
        return {"get_python_plugins", {{"enable_gateway", false}}};
      default:
        // The URL never changes. What is fuzzed is the body the catalogue server returns.
        return {"fetch_remote_python_extensions", {{"url", catalogue_url_}}};
    }
  }

 private:
  std::string store_name() {
    static const char* names[] = {"fuzz", "a.b", ".hidden", "", "x/y"};
    return names[rng_() % std::size(names)];
  }
  static const std::vector<std::string>& keys() {
    static const std::vector<std::string> k = {"plugins", "errors", "path", "name", "url", "inputs", "k", "a"};
    return k;
  }
  Rng& rng_;
  const Sandbox& box_;
  std::string catalogue_url_;
};

TEST(FuzzCommands, PathsAndJsonFromPageDiskAndNetworkNeitherCrashNorReachOutside) {
  const std::size_t max_inputs = ipc::fuzz::env_number("FENNLOW_FUZZ_INPUTS", 6000);
  const auto budget = std::chrono::seconds(ipc::fuzz::env_number("FENNLOW_FUZZ_SECONDS", 25));
  // Each limit can be changed from the environment. The loop stops at whichever runs out first,
  // the input count or the seconds.
  const std::uint64_t seed = ipc::fuzz::env_number("FENNLOW_FUZZ_SEED", 20261214);

  Sandbox box;
  // The program's own folders (store, pending writes, default cache) and
  // every relative path land in the sandbox.
  platform::set_env("XDG_DATA_HOME", (box.root / "data").string());
  platform::set_env("HOME", (box.root / "home").string());
  platform::set_env("FENNLOW_LOG_LEVEL", "error");
  // Relative paths from the generator resolve inside root.
  fs::current_path(box.root);
  BodyServer catalogue;

  SharedRegistry shared;
  shared.put(python::PythonManager::create(python::Settings::from_environment(), nullptr));
  shared.put(std::make_shared<gif::GifSessions>());
  SerialExecutor cmd{"fuzz-cmd"};
  // A single worker thread.
  TaskPool pool{"fuzz-worker", 1};
  Dispatcher dispatcher({&command_table(), &shell::command_rows()}, shared, cmd, pool);
  // An unknown name answers with an error instead of failing the test.
  auto run = [&](const std::string& name, CallInput input) {
    const CommandSpec* row = dispatcher.find(name);
    if (!row) return CommandResult::error("no row " + name);
    return dispatcher.run(*row, std::move(input));
  };
  auto call = [&](const std::string& name, Json args) {
    CallInput input;
    input.args = std::move(args);
    return run(name, std::move(input));
  };
  // The work folder must be set first, because plugin_cache and manifest below are placed under
  // it.
  ASSERT_FALSE(call("set_work_dir", {{"workDir", box.work.string()}}).is_error());
  // The file behind the store named "fuzz", which is one of the generator's store names.
  const auto store_file = *platform::app_data_dir() / "stores" / "fuzz";
  const fs::path plugin_cache = box.work / "python" / "plugins.json";
  const fs::path manifest = box.work / "python" / "fennlow_nodes" / "ext" / "manifest.json";

  Rng rng(seed);
  Generator gen(rng, box, catalogue.url());
  std::map<std::string, std::size_t> calls;
  std::size_t tried = 0, page_text = 0, disk = 0, network = 0, skipped = 0, errors = 0;
  const auto start = std::chrono::steady_clock::now();
  while (tried < max_inputs && std::chrono::steady_clock::now() - start < budget) {
    auto [name, args] = gen.call();
    // Disk and network first: what the command reads next.
    if (name == "get_python_plugins" || name == "get_python_plugin_manifest" ||
        (name == "host.store.get" && rng() % 2)) {
      // host.store.get is fed from disk only half the time, so reads of what earlier store.set
      // calls wrote are exercised too.
      put(name == "get_python_plugins" ? plugin_cache : name == "host.store.get" ? store_file : manifest,
          gen.document());
      ++disk;
    } else if (name == "fetch_remote_python_extensions") {
      catalogue.set(gen.document());
      ++network;
    }
    CallInput input;
    if (rng() % 4 == 0) {
      // As text from the page, mutated before the limited parse.
      std::string text = args.dump(-1, ' ', false, Json::error_handler_t::replace);
      ipc::fuzz::mutate(rng, text, {text}, 0);
      auto parsed = ipc::parse_args(text);
      ++page_text;
      ++tried;
      // A mutated text the parse rejects still counts as tried, but runs no command.
      if (!parsed) continue;
      input.args = std::move(*parsed);
    } else {
      input.args = std::move(args);
    }
    // This is checked after mutation, because mutated text can add ".." or an outside absolute
    // path.
    if (!box.confined(input.args)) {
      ++skipped;
      continue;
    }
    ++calls[name];
    ++tried;
    // An error answer is acceptable. Only a crash or a change outside the sandbox fails the run.
    if (run(name, std::move(input)).is_error()) ++errors;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[fuzz-commands] seed %llu: %zu inputs in %.1f s (%zu as mutated text, %zu disk-fed, %zu network-fed, "
              "%zu refused by the sandbox, %zu answered with an error), 0 crashes\n",
              static_cast<unsigned long long>(seed), tried, seconds, page_text, disk, network, skipped, errors);
  for (const auto& [name, n] : calls) std::printf("  %-32s %zu\n", name.c_str(), n);

  // A run with fewer than 500 inputs or fewer than 20 distinct commands fails, so a tiny budget or
  // a generator the sandbox keeps refusing cannot pass with almost nothing tested.
  EXPECT_TRUE(box.outside_intact());
  EXPECT_GE(tried, 500u);
  EXPECT_GE(calls.size(), 20u);
}

}  // namespace
}  // namespace fennlow
