// The checks on extension ids, repository addresses and clone targets.
#include <gtest/gtest.h>

#include "python/manager/names.hpp"

namespace fennlow::python {
namespace {

TEST(Names, PluginIds) {
  // Accepted ids include a leading dot, non-ASCII text and spaces; each refused id is echoed in
  // its error.
  for (const char* ok : {"ext", "my-node_2", ".hidden", "扩展", "a b"}) EXPECT_TRUE(check_extension_id(ok)) << ok;
  // The NUL case is built with an explicit length of 3, because a plain literal would end at the
  // NUL.
  const std::vector<std::string> bad_ids = {"", ".", "..", "../models", "a/b", "a\\b", "/abs", std::string("a\0b", 3),
                                           "tab\there", "x\n"};
  for (const auto& bad : bad_ids) {
    EXPECT_EQ(check_extension_id(bad).error(), "非法的插件 ID: " + bad) << bad;
  }
}

TEST(Names, CloneUrls) {
  // Accepted are http and https in any case, ssh, git, scp-style host:path and a bracketed IPv6
  // host.
  for (const char* ok : {"https://github.com/a/b.git", "HTTP://127.0.0.1:8080/git/x.git", "ssh://git@host/x.git",
                         "git://host/x.git", "git@github.com:a/b.git", "host:path/repo", "https://[::1]/x.git"}) {
    EXPECT_TRUE(check_clone_url(ok)) << ok;
  }
  // Refused are an empty string, anything starting with a dash, the ext:: and fd:: forms, file
  // URLs, local paths, ftp, an embedded newline and a user part starting with a dash.
  for (const char* bad : {"", "-uhttps://x", "--upload-pack=touch /tmp/x", "ext::sh -c touch% /tmp/pwned",
                          "fd::17", "file:///etc", "/local/repo", "./repo", "ftp://host/x.git",
                          "https://host/x\n.git", "user@-oProxyCommand=x:y"}) {
    EXPECT_EQ(check_clone_url(bad).error(), std::string("不支持的仓库地址: ") + bad) << bad;
  }
}

TEST(Names, LocalExtensionSources) {
  const struct {
    const char* source;
    std::optional<std::string> folder;  // nullopt: not local (left to the clone checks)
  } local[] = {
      {"/home/u/my ext", "/home/u/my ext"},
      {"file:///home/u/my%20ext", "/home/u/my ext"},
      {"FILE://localhost/srv/%e6%89%a9%E5%B1%95", "/srv/扩展"},
      {"https://host/x.git", std::nullopt},
      {"git@github.com:a/b.git", std::nullopt},
      {"./repo", std::nullopt},
  };
  // Absolute paths and file URLs with an empty or localhost host give a folder, with percent
  // escapes in either case decoded; other sources give nullopt with no error.
  for (const auto& c : local) {
    auto got = local_extension_source(c.source);
    ASSERT_TRUE(got) << c.source << ": " << got.error();
    EXPECT_EQ(*got, c.folder) << c.source;
  }
  // Errors: another host, a relative file URL, short or invalid escapes, an escape decoding to NUL
  // or newline, and a raw newline.
  for (const char* bad : {"file://otherhost/x", "file://relative", "file:///a%2", "file:///a%zz", "file:///a%00b",
                          "file:///a%0Ab", "/a\nb"}) {
    auto got = local_extension_source(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error(), std::string("不支持的本地地址: ") + bad);
  }
}

TEST(Names, CloneTargets) {
  // Relative targets and a trailing slash are allowed.
  for (const char* ok : {"/w/python/fennlow_nodes/ext", "/w/python/fennlow_nodes/ext/", "rel/ext", "/w/.dot"}) {
    EXPECT_TRUE(check_clone_target(ok)) << ok;
  }
  // Refused are an empty path, the root, a last part of ".", "..", ".git" or one starting with a
  // dash, and any ".." part.
  for (const char* bad : {"", "/", "/w/..", "/w/.", "/w/.git", "/w/-x", "/w/../etc/ext", "/w/a/../b"}) {
    EXPECT_EQ(check_clone_target(bad).error(), "无效的目标路径") << bad;
  }
}

}  // namespace
}  // namespace fennlow::python
