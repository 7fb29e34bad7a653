// What /local may serve: granted files and folders (also after a restart,
// the most recent up to the bound) and the program's own folders; links
// and dot segments do not lead out of a grant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/access/path_grants.hpp"

namespace fennlow {
namespace {

namespace fs = std::filesystem;

// Builds a per-process temporary tree, clearing any leftover first. Two links in granted-dir point
// into other, to test escapes.
struct Tree {
  Tree() {
    root = fs::temp_directory_path() / ("fennlow-grants-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* d : {"media/sub", "project", "own/cache", "other", "granted-dir"}) fs::create_directories(root / d);
    for (const char* f : {"media/a.mp4", "media/b.mp4", "media/sub/c.mp4", "project/p.fennlow", "own/cache/x.wav",
                          "other/secret.txt", "granted-dir/in.png"}) {
      std::ofstream(root / f) << "x";
    }
    fs::create_symlink(root / "other/secret.txt", root / "granted-dir/escape.txt");
    fs::create_directory_symlink(root / "other", root / "granted-dir/escape-dir");
  }
  ~Tree() { fs::remove_all(root); }
  std::string at(const char* p) const { return (root / p).string(); }
  fs::path root;
};

// Grants one file, one folder given with a trailing slash, an empty path and a path holding a NUL
// byte; the lambda supplies the program's own folders. A file grant does not cover its siblings. A
// folder grant covers files inside it that do not exist yet, but not dot-dot paths or links
// leading out, nor granted-dirx, which only shares its prefix.
TEST(PathGrants, GrantedFilesFoldersAndOwnFoldersOnly) {
  Tree t;
  PathGrants grants(t.root / "state/grants.json", [&] { return std::vector<fs::path>{t.root / "own"}; });
  grants.grant({t.at("media/a.mp4"), t.at("granted-dir/"), "", std::string("bad\0path", 8)});
  struct Case {
    const char* path;
    bool allowed;
  };
  for (const Case& k : {Case{"media/a.mp4", true}, Case{"media/b.mp4", false}, Case{"media/sub/c.mp4", false},
                        Case{"granted-dir/in.png", true}, Case{"granted-dir/none.png", true},
                        Case{"granted-dir/../other/secret.txt", false}, Case{"granted-dir/escape.txt", false},
                        Case{"granted-dir/escape-dir/secret.txt", false}, Case{"own/cache/x.wav", true},
                        Case{"other/secret.txt", false}, Case{"granted-dirx/in.png", false}}) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(grants.granted(t.at(k.path)), k.allowed);
  }
  // check gives the refusal text naming the path; granted gives just the boolean.
  auto refused = grants.check(t.at("other/secret.txt"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), t.at("other/secret.txt") +
                                 " has not been opened in this program: choose it in a file dialog or drop it on the window");
  EXPECT_FALSE(grants.granted(""));
  EXPECT_FALSE(grants.granted(std::string("/\0", 2)));
}

// Bound of 2: the second grant pushes out a.mp4 as the oldest, and granting b.mp4 again makes it
// newest. explicit_grants lists the oldest first, hence p.fennlow before b.mp4.
TEST(PathGrants, GrantsComeBackAfterARestartUpToTheBound) {
  Tree t;
  const fs::path store = t.root / "state/grants.json";
  {
    PathGrants grants(store, {}, 2);
    grants.grant({t.at("media/a.mp4")});
    grants.grant({t.at("media/b.mp4"), t.at("project/p.fennlow")});  // a.mp4 drops out
    grants.grant({t.at("media/b.mp4")});                              // used again: newest
  }
  PathGrants again(store, {}, 2);
  EXPECT_EQ(again.explicit_grants(), (std::vector<std::string>{t.at("project/p.fennlow"), t.at("media/b.mp4")}));
  EXPECT_FALSE(again.granted(t.at("media/a.mp4")));
  EXPECT_TRUE(again.granted(t.at("media/b.mp4")));

  // A damaged list is set aside: nothing is granted from it, nothing breaks.
  std::ofstream(store) << "{\"paths\": [";
  PathGrants damaged(store, {}, 2);
  EXPECT_TRUE(damaged.explicit_grants().empty());
  damaged.grant({t.at("media/a.mp4")});
  // A fresh instance reads back only a.mp4, so nothing from the damaged file was kept.
  EXPECT_EQ(PathGrants(store, {}).explicit_grants(), std::vector<std::string>{t.at("media/a.mp4")});
}

}  // namespace
}  // namespace fennlow
