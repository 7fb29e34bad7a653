/*
 * Runs a self-update as three calls in order. check() reads the manifest, and fetches its
 * signature only when the manifest names another version, then keeps the accepted release as the
 * offer. download() fetches the offered package to a partial file, checks its SHA-256 and moves it
 * into the packages folder as the verified package. install() installs that package and prunes
 * older ones, and go_back() reinstalls the newest kept package older than the running one. The
 * offer and the verified path are shared under mu_, and busy_ lets only one download, install or
 * go-back run at a time.
 */
#include "update/updater.hpp"

#include <chrono>
#include <vector>

#include "lib/log/log.hpp"
#include "update/version_order.hpp"

namespace fennlow::update {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"Update"};
// Package files are named prefix + version + suffix. package_path() builds these names, and
// previous() and prune_kept() cut the version back out of them, so all three must agree on both
// constants.
constexpr std::string_view kPackagePrefix = "fennlow_";
constexpr std::string_view kPackageSuffix = "_amd64.deb";

std::string signature_url(const std::string& manifest_url) { return manifest_url + ".minisig"; }

// Reads the version a manifest names without trusting anything else in it:
// it only decides whether the signature is worth fetching.
std::optional<std::string> named_version(std::string_view text) {
  // An unparsable manifest yields nullopt, which never equals the running version. check() then
  // fetches the signature and leaves accept_manifest to reject the manifest.
  auto release = parse_manifest(text, kPlatform);
  if (!release) return std::nullopt;
  return release->version;
}

// Clears `flag` when the scope ends.
struct BusyScope {
  std::atomic<bool>& flag;
  // A BusyScope is built only after start_work() succeeds, so a call refused as busy never clears
  // the flag that another call holds.
  ~BusyScope() { flag = false; }
};

}  // namespace

Updater::Updater(Settings settings, std::function<void(std::uint64_t, std::uint64_t)> progress)
    : settings_(std::move(settings)), progress_(std::move(progress)) {}

Result<void> Updater::start_work() {
  // exchange sets the flag and returns its old value, so of two concurrent callers only one sees
  // false and goes on.
  if (busy_.exchange(true)) return Error{"更新正在进行，请等它结束"};
  return {};
}

Result<CheckOutcome> Updater::check() {
  if (settings_.public_key.empty()) return Error{"这个版本没有配置更新公钥，不能自动更新"};
  if (settings_.manifest_url.empty()) return Error{"这个版本没有配置更新地址"};
  auto key = parse_public_key(settings_.public_key);
  if (!key) return Error{key.error()};
  auto manifest = fetch_text(settings_.manifest_url, settings_.manifest_limit, settings_.policy);
  if (!manifest) return Error{"无法读取更新清单: " + manifest.error()};
  // The usual answer at start-up: this version is the latest.
  if (named_version(*manifest) == settings_.running_version) {
    std::lock_guard lock(mu_);
    // With the offer cleared, a later download() refuses until a check finds a newer release.
    offered_.reset();
    return CheckOutcome{};
  }
  auto signature = fetch_text(signature_url(settings_.manifest_url), settings_.signature_limit, settings_.policy);
  if (!signature) return Error{"无法读取更新清单的签名: " + signature.error()};
  auto release = accept_manifest(*manifest, *signature, *key, settings_.running_version);
  if (!release) {
    kLog.warn("已拒绝更新清单: " + release.error());
    return Error{release.error()};
  }
  kLog.info("有新版本: " + release->version + " (当前 " + settings_.running_version + ")");
  std::lock_guard lock(mu_);
  // A package verified for an earlier offer stays usable only if the new offer has the same
  // version and SHA-256. Otherwise it is dropped, so install() cannot pick it up.
  if (!offered_ || offered_->version != release->version || offered_->sha256 != release->sha256) verified_.reset();
  offered_ = *release;
  return CheckOutcome{*release};
}

fs::path Updater::packages_folder() const { return settings_.folder / "packages"; }

fs::path Updater::package_path(const std::string& version) const {
  // The name comes from the checked version number, never from the address.
  return packages_folder() / (std::string(kPackagePrefix) + version + std::string(kPackageSuffix));
}

Result<fs::path> Updater::download() {
  std::optional<Release> release;
  {
    std::lock_guard lock(mu_);
    // The offer is copied out so the long transfer runs without holding mu_.
    release = offered_;
  }
  if (!release) return Error{"还没有可下载的更新，请先检查更新"};
  // This is checked before busy_ is claimed, so an oversize offer fails without blocking other
  // work.
  if (release->size > settings_.package_limit) {
    return Error{"安装包超过大小上限 (" + std::to_string(settings_.package_limit) + " 字节)，已拒绝"};
  }
  if (auto started = start_work(); !started) return Error{started.error()};
  BusyScope busy{busy_};
  // A cancel() left from an earlier download would otherwise stop this one at once.
  cancel_ = false;

  const fs::path target = package_path(release->version);
  // The transfer lands in a separate partial folder and is renamed into packages only after its
  // hash matches. previous() and prune_kept() scan only packages, so they never see an unchecked
  // file.
  const fs::path part = settings_.folder / "partial" / (target.filename().string() + ".part");
  kLog.info("正在下载 " + release->url);
  // Progress at most ten times a second, and once at the end.
  auto last = std::chrono::steady_clock::time_point{};
  auto report = [this, &last](std::uint64_t received, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // The first call always reports because last starts at the clock's epoch, and a call with
    // received equal to total always reports. With calls at 0, 40, 90 and 130 ms, only 0 and 130
    // are passed on.
    if (!progress_ || (received < total && now - last < std::chrono::milliseconds(100))) return;
    last = now;
    progress_(received, total);
  };
  auto done = download_file(release->url, part, release->size, settings_.policy, report, cancel_);
  if (!done) {
    kLog.warn("下载失败: " + done.error());
    return Error{done.error()};
  }
  auto hash = file_sha256(part);
  std::error_code ec;
  if (!hash || *hash != release->sha256) {
    fs::remove(part, ec);
    return Error{hash ? "安装包校验失败: SHA-256 与发布清单不符，已删除" : hash.error()};
  }
  fs::create_directories(packages_folder(), ec);
  // rename overwrites ec, so a failed create_directories shows only when the rename fails too.
  fs::rename(part, target, ec);
  if (ec) return Error{"无法保存下载的安装包: " + ec.message()};
  std::lock_guard lock(mu_);
  // Only from here on may install() use the file.
  verified_ = target;
  kLog.info("安装包已下载并校验: " + target.string());
  return target;
}

Result<InstallOutcome> Updater::install() {
  std::optional<fs::path> package;
  std::string version;
  {
    std::lock_guard lock(mu_);
    package = verified_;
    if (offered_) version = offered_->version;
  }
  if (!package) return Error{"还没有下载并校验过的安装包"};
  if (auto started = start_work(); !started) return Error{started.error()};
  BusyScope busy{busy_};
  auto outcome = install_package(*package, false);
  // Pruning keeps the installed version and the newest kept one older than it. If no offer was
  // held, version is empty, parsing fails and nothing is removed.
  if (outcome && outcome->installed) prune_kept(version);
  return outcome;
}

std::optional<KeptPackage> Updater::previous() const {
  auto running = parse_version(settings_.running_version);
  if (!running) return std::nullopt;
  std::optional<KeptPackage> best;
  std::optional<VersionParts> best_parts;
  std::error_code ec;
  // With the error_code overload, a missing packages folder gives an empty loop instead of
  // throwing.
  for (const auto& entry : fs::directory_iterator(packages_folder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPackagePrefix) || !name.ends_with(kPackageSuffix)) continue;
    // For "fennlow_1.2.3_amd64.deb" (23 characters), the prefix is 8 characters and the suffix 10,
    // which leaves the 5 characters "1.2.3".
    const std::string version =
        name.substr(kPackagePrefix.size(), name.size() - kPackagePrefix.size() - kPackageSuffix.size());
    auto parts = parse_version(version);
    // Example: with version 1.4.0 running and kept packages 1.2.0, 1.3.5 and 1.5.0, 1.5.0 is
    // skipped as not older and 1.3.5 wins over 1.2.0.
    if (!parts || *parts >= *running) continue;
    if (!best_parts || *parts > *best_parts) {
      best_parts = *parts;
      best = KeptPackage{version, entry.path()};
    }
  }
  return best;
}

void Updater::prune_kept(const std::string& keep) const {
  auto kept = parse_version(keep);
  if (!kept) return;
  // The package before `keep`: the newest kept one older than it.
  std::optional<VersionParts> before;
  std::vector<std::pair<VersionParts, fs::path>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(packages_folder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kPackagePrefix) || !name.ends_with(kPackageSuffix)) continue;
    auto parts = parse_version(
        name.substr(kPackagePrefix.size(), name.size() - kPackagePrefix.size() - kPackageSuffix.size()));
    if (!parts) continue;
    found.emplace_back(*parts, entry.path());
    // std::array compares element by element, so 1.10.0 ranks above 1.9.9.
    if (*parts < *kept && (!before || *parts > *before)) before = *parts;
  }
  for (const auto& [parts, path] : found) {
    // Example: with keep 1.5.0 and files 1.2.0, 1.3.5, 1.5.0 and 1.6.0, before becomes 1.3.5, so
    // 1.2.0 and 1.6.0 are removed. Files whose names don't parse are left alone.
    if (parts != *kept && (!before || parts != *before)) fs::remove(path, ec);
  }
}

Result<InstallOutcome> Updater::go_back() {
  auto prev = previous();
  if (!prev) return Error{"没有保留的旧版本安装包"};
  if (auto started = start_work(); !started) return Error{started.error()};
  BusyScope busy{busy_};
  kLog.info("正在回到版本 " + prev->version);
  // The flag is true here, where install() passes false.
  return install_package(prev->path, true);
}

}  // namespace fennlow::update
