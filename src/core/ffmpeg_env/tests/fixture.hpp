// A scratch folder tree for tests: files, fake programs and desktop entries.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fennlow::ffmpeg_env::testing {

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() {
    std::string templ = (fs::temp_directory_path() / "ffmpeg_env_XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
  }
  ~TempTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const fs::path& root() const { return root_; }
  fs::path operator/(const fs::path& rel) const { return root_ / rel; }

  // Writes `content` to root/rel (folders created) and returns the path.
  fs::path file(const fs::path& rel, const std::string& content = "") const {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  fs::path dir(const fs::path& rel) const {
    fs::create_directories(root_ / rel);
    return root_ / rel;
  }

  // A shell script with the execute bit.
  fs::path program(const fs::path& rel, const std::string& body) const {
    fs::path p = file(rel, "#!/bin/sh\n" + body + "\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }

  // A stand-in FFmpeg: `-version` exits with `version_exit`; any other call
  // prints its arguments one per line and exits 0.
  fs::path fake_ffmpeg(const fs::path& rel, int version_exit = 0) const {
    return program(rel, "if [ \"$1\" = -version ]; then echo fake ffmpeg; exit " +
                            std::to_string(version_exit) +
                            "; fi\nfor a in \"$@\"; do echo \"$a\"; done");
  }

  // A desktop entry with the given Exec/TryExec/Path lines (empty: left out).
  fs::path desktop_entry(const fs::path& rel, const std::string& exec,
                         const std::string& try_exec = "", const std::string& path = "") const {
    std::string text = "[Desktop Entry]\nType=Application\nName=App\n";
    if (!exec.empty()) text += "Exec=" + exec + "\n";
    if (!try_exec.empty()) text += "TryExec=" + try_exec + "\n";
    if (!path.empty()) text += "Path=" + path + "\n";
    return file(rel, text);
  }

 private:
  fs::path root_;
};

}  // namespace fennlow::ffmpeg_env::testing
