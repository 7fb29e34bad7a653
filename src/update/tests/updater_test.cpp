// The updater against a release server on 127.0.0.1 with manifests signed by
// Debian's minisign (keys made here): what it accepts and everything it
// refuses, each refusal leaving nothing to install.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"
#include "update/version_order.hpp"

namespace fs = std::filesystem;
using namespace fennlow;
using namespace fennlow::update;

namespace {

// Reads a whole file in binary; a missing file yields an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders first; the stream is a temporary, closed at the end of the statement.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A failed ASSERT leaves only this helper; the caller goes on, but the test is already marked
// failed.
void run_ok(const std::vector<std::string>& argv) {
  auto ran = platform::run_capture(argv);
  ASSERT_TRUE(ran) << ran.error();
  ASSERT_TRUE(ran->status.success()) << argv[0] << ": " << ran->out << ran->err;
}

// A key pair made with minisign, without a password.
struct KeyPair {
  fs::path pub, sec;
};

// -W makes a key without a password and -f overwrites an existing pair of the same name.
KeyPair make_key(const fs::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  run_ok({FENNLOW_MINISIGN, "-G", "-W", "-f", "-p", k.pub.string(), "-s", k.sec.string()});
  return k;
}

// Writes file.minisig beside the file with the trusted comment "fennlow release", which
// MinisignTest expects back; -l asks for the legacy form instead of the pre-hashed one.
void sign(const KeyPair& key, const fs::path& file, bool legacy = false) {
  std::vector<std::string> argv{FENNLOW_MINISIGN, "-S", "-s", key.sec.string(), "-m", file.string(),
                                "-t", "fennlow release"};
  if (legacy) argv.push_back("-l");
  run_ok(argv);
}

// Members are public: the refusal table's cases prepare the site through them.
class UpdaterTest : public ::testing::Test {
 public:
  // Both key pairs are made once per suite and shared by every test; the folder name carries the
  // process id.
  static void SetUpTestSuite() {
    keys_dir_ = fs::temp_directory_path() / ("fennlow-update-keys-" + std::to_string(::getpid()));
    fs::create_directories(keys_dir_);
    trusted_ = make_key(keys_dir_, "trusted");
    other_ = make_key(keys_dir_, "other");
  }
  static void TearDownTestSuite() { fs::remove_all(keys_dir_); }

  void SetUp() override {
    // Each test gets its own folder, named by process id and test name, cleared first in case an
    // earlier run left it.
    root_ = fs::temp_directory_path() / ("fennlow-update-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "site" / "update");
    // A fixed seed makes the 300 KiB package the same bytes on every run.
    std::mt19937 rng(29);
    package_.resize(300 * 1024);
    for (auto& c : package_) c = static_cast<char>(rng());
    write_file(root_ / "site" / "fennlow_0.2.0_amd64.deb", package_);
    // An empty routes.json gives every path its plain answer; routes() later overrides single
    // paths.
    write_file(root_ / "site" / "routes.json", "{}");

    platform::ProcessOptions po;
    po.out = platform::Stdio::Pipe;
    auto started = platform::Process::start({"/usr/bin/python3", FENNLOW_RELEASE_SERVER, (root_ / "site").string()}, po);
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    std::string line;
    char c = 0;
    // Reads the server's first stdout line one byte at a time, so nothing past the newline is
    // consumed.
    while (line.find('\n') == std::string::npos) {
      auto n = server_->read_stdout(&c, 1);
      ASSERT_TRUE(n && *n == 1) << "the release server did not start";
      line += c;
    }
    // Drops the first five characters and the trailing newline, leaving the port the server chose.
    base_ = "http://127.0.0.1:" + line.substr(5, line.size() - 6);
  }

  void TearDown() override {
    server_->kill();
    server_->wait();
    fs::remove_all(root_);
  }

  // Goes through file_sha256, so the expected hash has exactly the form the updater compares.
  std::string sha256_of(const std::string& bytes) {
    write_file(root_ / "hash-input", bytes);
    return *file_sha256(root_ / "hash-input");
  }

  // Writes update/update.json for `version` and signs it with `key`.
  void publish(const std::string& version, const KeyPair& key, std::uint64_t size = 0, std::string sha = {},
               const std::string& notes = "Faster export.") {
    // A size of 0 or an empty sha is replaced by the real package's size or hash, so a case
    // changes only what it means to break.
    if (size == 0) size = package_.size();
    if (sha.empty()) sha = sha256_of(package_);
    manifest_ = root_ / "site" / "update" / "update.json";
    write_file(manifest_, R"({"version": ")" + version + R"(", "date": "2026-12-14", "notes": ")" + notes +
                              R"(", "minimum_version": "0.1.0", "platforms": {"linux-x86_64-deb": {"url": ")" +
                              base_ + R"(/fennlow_0.2.0_amd64.deb", "size": )" + std::to_string(size) +
                              R"(, "sha256": ")" + sha + R"("}}})");
    // Writes update.json.minisig beside the manifest; some cases then remove or edit that file.
    sign(key, manifest_);
  }

  // Trusts trusted_ and runs as 0.1.4, with loopback HTTP allowed because the test server is plain
  // http on 127.0.0.1.
  Settings settings() {
    Settings s;
    s.manifest_url = base_ + "/update/update.json";
    s.public_key = read_file(trusted_.pub);
    s.policy.allow_loopback_http = true;
    s.folder = root_ / "cache";
    s.running_version = "0.1.4";
    return s;
  }

  void routes(const std::string& json) { write_file(root_ / "site" / "routes.json", json); }

  // Checks, downloads and installs (nothing is installed: the install step
  // is reached only for a verified package, which this refuses). Answers
  // the first refusal.
  std::string first_refusal(Updater& u) {
    // Stops at the first failing step; an empty string means check and download both succeeded.
    auto checked = u.check();
    if (!checked) return checked.error();
    if (!checked->release) return "(up to date)";
    auto downloaded = u.download();
    if (!downloaded) return downloaded.error();
    return "";
  }

  static inline fs::path keys_dir_;
  static inline KeyPair trusted_, other_;
  fs::path root_;
  fs::path manifest_;
  std::string package_;
  std::string base_;
  std::unique_ptr<platform::Process> server_;
};

// Besides the content, the last progress call must report the full size as both received and
// total, and no .part file may remain after success.
TEST_F(UpdaterTest, AcceptsASignedNewerReleaseAndKeepsTheVerifiedPackage) {
  publish("0.2.0", trusted_);
  std::uint64_t last_received = 0, last_total = 0;
  Updater u(settings(), [&](std::uint64_t r, std::uint64_t t) {
    last_received = r;
    last_total = t;
  });
  auto checked = u.check();
  ASSERT_TRUE(checked) << checked.error();
  ASSERT_TRUE(checked->release);
  EXPECT_EQ(checked->release->version, "0.2.0");
  EXPECT_EQ(checked->release->notes, "Faster export.");
  EXPECT_EQ(checked->release->size, package_.size());
  auto path = u.download();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(read_file(*path), package_);
  EXPECT_EQ(path->filename(), "fennlow_0.2.0_amd64.deb");
  EXPECT_EQ(last_received, package_.size());
  EXPECT_EQ(last_total, package_.size());
  EXPECT_FALSE(fs::exists(root_ / "cache" / "partial" / "fennlow_0.2.0_amd64.deb.part"));
}

TEST_F(UpdaterTest, TheRunningVersionIsUpToDateWithOneRequest) {
  publish("0.1.4", trusted_);
  // With the signature gone, check still succeeding shows that the up-to-date answer needs only
  // the manifest request.
  fs::remove(manifest_.string() + ".minisig");  // never asked for
  Updater u(settings(), {});
  auto checked = u.check();
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_FALSE(checked->release);
}

// Every refusal: a clear text, and no verified package to install.
TEST_F(UpdaterTest, RefusesWhatIsNotASignedNewerCompleteRelease) {
  struct Case {
    const char* name;
    std::function<void(UpdaterTest&, Settings&)> prepare;
    const char* expected;
  };
  // Each case starts from the default settings and an empty routes table, then breaks one thing.
  const std::vector<Case> cases = {
      {"missing signature",
       [](UpdaterTest& t, Settings&) {
         t.publish("0.2.0", t.trusted_);
         fs::remove(t.manifest_.string() + ".minisig");
       },
       "无法读取更新清单的签名"},
      {"manifest changed after signing",
       [](UpdaterTest& t, Settings&) {
         t.publish("0.2.0", t.trusted_);
         auto text = read_file(t.manifest_);
         // Six characters change after signing, so the signed bytes no longer match.
         text.replace(text.find("Faster"), 6, "Slower");
         write_file(t.manifest_, text);
       },
       "签名无效"},
      {"trusted comment changed",
       [](UpdaterTest& t, Settings&) {
         t.publish("0.2.0", t.trusted_);
         auto sig = read_file(t.manifest_.string() + ".minisig");
         // Changes the first seven characters of the comment. The main signature still matches, so
         // only the global signature catches it.
         sig.replace(sig.find("fennlow release"), 7, "evilapp");
         write_file(t.manifest_.string() + ".minisig", sig);
       },
       "可信注释"},
      {"signed by another key", [](UpdaterTest& t, Settings&) { t.publish("0.2.0", t.other_); }, "另一把密钥"},
      {"older version (downgrade or replay)", [](UpdaterTest& t, Settings&) { t.publish("0.1.3", t.trusted_); },
       "不比当前版本 0.1.4 新"},
      {"package larger than announced",
       [](UpdaterTest& t, Settings&) { t.publish("0.2.0", t.trusted_, t.package_.size() - 10); }, "大小不符"},
      {"package smaller than announced",
       [](UpdaterTest& t, Settings&) { t.publish("0.2.0", t.trusted_, t.package_.size() + 10); }, "下载不完整"},
      {"package hash differs",
       [](UpdaterTest& t, Settings&) { t.publish("0.2.0", t.trusted_, 0, std::string(64, 'a')); }, "SHA-256"},
      {"manifest over its bound",
       [](UpdaterTest& t, Settings&) { t.publish("0.2.0", t.trusted_, 0, {}, std::string(70 * 1024, 'x')); },
       "大小上限"},
      {"package over its bound",
       [](UpdaterTest& t, Settings& s) {
         t.publish("0.2.0", t.trusted_);
         // A 1000-byte bound, far below the 300 KiB package.
         s.package_limit = 1000;
       },
       "安装包超过大小上限"},
      {"redirect to plain HTTP elsewhere",
       [](UpdaterTest& t, Settings&) {
         t.publish("0.2.0", t.trusted_);
         // The package path answers with a redirect to plain http on another host; the expected
         // text shows that the refusal names the redirect target.
         t.routes(R"({"/fennlow_0.2.0_amd64.deb": {"redirect": "http://example.invalid/fennlow.deb"}})");
       },
       "已拒绝非 HTTPS 的更新地址: http://example.invalid/fennlow.deb"},
      {"plain HTTP where tests are not allowed",
       [](UpdaterTest& t, Settings& s) {
         t.publish("0.2.0", t.trusted_);
         // The server speaks plain http on loopback, so with the flag off the very first address
         // is refused.
         s.policy.allow_loopback_http = false;
       },
       "已拒绝非 HTTPS 的更新地址"},
      {"connection closed mid-package",
       [](UpdaterTest& t, Settings&) {
         t.publish("0.2.0", t.trusted_);
         // This route must end the package partway through, and that must read as an incomplete
         // download.
         t.routes(R"({"/fennlow_0.2.0_amd64.deb": {"truncate": 5000}})");
       },
       "下载不完整"},
      {"no key in this build",
       [](UpdaterTest& t, Settings& s) {
         t.publish("0.2.0", t.trusted_);
         // The manifest is signed and served, so the refusal comes from the missing key alone.
         s.public_key.clear();
       },
       "没有配置更新公钥"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cache is wiped for each case so that a file left by one case cannot affect the next
    // case's emptiness checks.
    fs::remove_all(root_ / "cache");
    routes("{}");
    Settings s = settings();
    c.prepare(*this, s);
    Updater u(s, {});
    // On a mismatch, the message runs the whole sequence again to show the actual text.
    EXPECT_NE(first_refusal(u).find(c.expected), std::string::npos) << first_refusal(u);
    // install must refuse even when check succeeded, since no package passed verification.
    auto installed = u.install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "还没有下载并校验过的安装包");
    std::error_code ec;
    // is_empty on a missing folder sets ec, which counts as empty here.
    EXPECT_TRUE(fs::is_empty(root_ / "cache" / "packages", ec) || ec) << "a refused package was kept";
    EXPECT_TRUE(fs::is_empty(root_ / "cache" / "partial", ec) || ec) << "a partial download was left";
  }
}

TEST_F(UpdaterTest, CancelStopsADownloadAndLeavesNothing) {
  publish("0.2.0", trusted_);
  // The route slows the package down, so the cancel lands mid-transfer.
  routes(R"({"/fennlow_0.2.0_amd64.deb": {"rate": 100000}})");
  // The callback needs the Updater it belongs to, which exists only after construction, so it
  // reaches it through a pointer set just after.
  Updater* self = nullptr;
  Updater u(settings(), [&](std::uint64_t received, std::uint64_t) {
    // Cancels once more than 20000 bytes have arrived.
    if (received > 20000) self->cancel();
  });
  self = &u;
  ASSERT_TRUE(u.check());
  const auto start = std::chrono::steady_clock::now();
  auto path = u.download();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "下载已取消");
  // The two-second bound shows that the cancel stopped the slowed transfer instead of waiting for
  // it to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(fs::exists(root_ / "cache" / "partial" / "fennlow_0.2.0_amd64.deb.part"));
  // A later download starts afresh and completes.
  routes("{}");
  // A new Updater on an unthrottled route shows that the cancelled run leaves nothing that blocks
  // the next download.
  Updater again(settings(), {});
  ASSERT_TRUE(again.check());
  ASSERT_TRUE(again.download());
}

TEST_F(UpdaterTest, KeepsTheNewestOlderPackageForGoingBack) {
  Settings s = settings();
  // With running 0.1.4, only 0.1.2 and 0.1.3 are older, and 0.1.3 is the newest of them. 0.1.9 and
  // 0.2.0 must be skipped as newer, and the junk name as unparsable.
  for (const char* v : {"0.1.2", "0.1.3", "0.1.9", "0.2.0"}) {
    write_file(s.folder / "packages" / (std::string("fennlow_") + v + "_amd64.deb"), v);
  }
  write_file(s.folder / "packages" / "fennlow_x.y_amd64.deb", "junk");
  Updater u(s, {});
  auto prev = u.previous();
  ASSERT_TRUE(prev);
  EXPECT_EQ(prev->version, "0.1.3");
}

TEST(MinisignTest, AcceptsBothSignatureFormsAndEveryKeySpelling) {
  const fs::path dir = fs::temp_directory_path() / ("fennlow-minisign-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const KeyPair key = make_key(dir, "k");
  const std::string file_text = read_file(key.pub);
  // Everything after the first newline: the key line, with its trailing newline.
  const std::string key_line = file_text.substr(file_text.find('\n') + 1);
  // The whole key file as one base64 text (152 characters).
  std::string one_text;
  {
    // Standard base64 with '=' padding, encoded by hand and independent of the decoder under test.
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string in = file_text;
    for (std::size_t i = 0; i < in.size(); i += 3) {
      // Three bytes make 24 bits, emitted as four 6-bit characters; a short last group is padded
      // with '='.
      unsigned v = static_cast<unsigned char>(in[i]) << 16;
      if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
      if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
      one_text += kAlphabet[(v >> 18) & 63];
      one_text += kAlphabet[(v >> 12) & 63];
      one_text += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
      one_text += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
    }
  }
  EXPECT_EQ(one_text.size(), 152u);
  write_file(dir / "m.txt", "release bytes");
  // Each form is signed afresh, overwriting m.txt.minisig, and verified with every key spelling.
  for (bool legacy : {false, true}) {
    sign(key, dir / "m.txt", legacy);
    const std::string sig = read_file(dir / "m.txt.minisig");
    for (const std::string& spelling : {file_text, key_line, one_text}) {
      auto pk = parse_public_key(spelling);
      ASSERT_TRUE(pk) << pk.error();
      auto ok = verify_signature(*pk, "release bytes", sig);
      ASSERT_TRUE(ok) << ok.error();
      EXPECT_EQ(*ok, "fennlow release");
      // One extra byte in the message must fail.
      EXPECT_FALSE(verify_signature(*pk, "release bytes!", sig));
    }
  }
  fs::remove_all(dir);
}

TEST(VersionTest, OrdersNumericallyAndRefusesOtherForms) {
  // The order is numeric, not textual: "0.1.10" sorts above "0.1.9".
  EXPECT_LT(*parse_version("0.1.9"), *parse_version("0.1.10"));
  EXPECT_LT(*parse_version("0.9.99"), *parse_version("1.0.0"));
  // Only exactly three dot-separated numbers with nothing around them pass. Fewer or more parts,
  // letters, empty parts, suffixes and spaces all fail.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.2.x", "v1.2.3", "1..2", "1.2.3-rc1", " 1.2.3"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

}  // namespace
