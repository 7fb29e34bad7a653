#include <gtest/gtest.h>

#include "shell/file_drop.hpp"

using fennlow::shell::paths_from_uri_list;

TEST(FileDrop, UriListsBecomeLocalPaths) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///home/ann/clip.mp4\r\nfile:///home/ann/photo.png\r\n", {"/home/ann/clip.mp4", "/home/ann/photo.png"}},
      // Percent-encoded spaces and UTF-8 (what file managers send).
      {"file:///media/My%20Films/%E5%A4%8F%E5%A4%A9.mov", {"/media/My Films/夏天.mov"}},
      {"file://localhost/tmp/a.wav\n", {"/tmp/a.wav"}},
      // Comments, other schemes, remote hosts and junk are left out.
      {"# a comment\nhttps://example.org/x.mp4\nfile://server/share/x.mp4\nnot a uri\n\nfile:///ok.webm",
       {"/ok.webm"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(paths_from_uri_list(c.list), c.paths) << c.list;
}
