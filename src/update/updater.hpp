// The self-update of the running program: check the signed release
// manifest, download the package it names into the user's cache, verify it
// against the manifest, install it through the system's package tools, and
// keep the package before it so the person can go back.
//
// One Updater per program (a shared record of the command table). Its
// operations run on worker threads; one transfer or install at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "lib/result.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/settings.hpp"

namespace fennlow::update {

struct CheckOutcome {
  // Set when a newer release is offered; empty when this one is current.
  std::optional<Release> release;
};

struct KeptPackage {
  std::string version;
  std::filesystem::path path;
};

class Updater {
 public:
  // `progress(received, total)` is called while a package downloads.
  Updater(Settings settings, std::function<void(std::uint64_t, std::uint64_t)> progress);

  const Settings& settings() const { return settings_; }

  // Reads the manifest (one small request when this version is current;
  // the signature is fetched only when the manifest names another version)
  // and remembers a verified offer.
  Result<CheckOutcome> check();

  // Downloads the offered package and checks its size and SHA-256 against
  // the signed manifest. Answers the verified file.
  Result<std::filesystem::path> download();

  // Stops a running download; it then fails with "下载已取消".
  void cancel() { cancel_ = true; }

  // Installs the downloaded, verified package. The package installed before
  // it stays kept for going back.
  Result<InstallOutcome> install();

  // The kept package of the newest version older than this one, if any.
  std::optional<KeptPackage> previous() const;

  // Installs the kept previous package (a downgrade).
  Result<InstallOutcome> go_back();

 private:
  std::filesystem::path packages_folder() const;
  std::filesystem::path package_path(const std::string& version) const;
  // Removes kept packages other than `keep` and the newest one older than it.
  void prune_kept(const std::string& keep) const;
  Result<void> start_work();

  Settings settings_;
  std::function<void(std::uint64_t, std::uint64_t)> progress_;
  mutable std::mutex mu_;
  std::optional<Release> offered_;
  std::optional<std::filesystem::path> verified_;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> busy_{false};
};

}  // namespace fennlow::update
