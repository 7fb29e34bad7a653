// Which requirements.txt lines are taken as they stand and which refuse the
// whole file, and how the packages an installation added are found.
#include <gtest/gtest.h>

#include "python/manager/requirements.hpp"

namespace fennlow::python {
namespace {

TEST(Requirements, OnlyPlainRequirementLinesAreTaken) {
  // Comments, blank lines, leading spaces, trailing inline comments and CRLF endings are dropped.
  // What remains is kept verbatim, including extras, inner spaces, environment markers and ===
  // with a local version.
  const auto ok = plain_requirements(
      "# tools for the node\n"
      "\n"
      "numpy\n"
      "  Pillow>=9.0,<11  # images\r\n"
      "requests[socks, security]==2.31.*\n"
      "torch ~= 2.8.0 ; platform_machine == \"x86_64\" and python_version >= '3.10'\n"
      "zope.interface (>=5)\n"
      "fennlow_fake===1.0+local.1");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, (std::vector<std::string>{"numpy", "Pillow>=9.0,<11", "requests[socks, security]==2.31.*",
                                           "torch ~= 2.8.0 ; platform_machine == \"x86_64\" and python_version >= '3.10'",
                                           "zope.interface (>=5)", "fennlow_fake===1.0+local.1"}));
  // Empty text gives an empty list, not an error.
  EXPECT_EQ(plain_requirements("").value(), std::vector<std::string>{});

  // Everything that makes pip fetch from elsewhere, read another file or
  // install a path refuses the file, naming the line.
  for (const char* line : {"-i https://evil.example/simple", "--index-url=https://evil.example/simple",
                           "--extra-index-url https://evil.example/simple", "-r ../../other.txt",
                           "-c constraints.txt", "--trusted-host evil.example", "-e git+https://evil.example/x.git",
                           "--find-links /tmp/wheels", "https://evil.example/pkg-1.0.tar.gz",
                           "pkg @ https://evil.example/pkg.whl", "./local/pkg", "/abs/pkg.whl", "../pkg",
                           "pkg==1.0 --hash=sha256:abcd", "pkg; sys_platform == 'linux' --index-url x",
                           "pkg==1.0 \\", "pkg[", "pkg>=", "-pkg", "pkg; os_name == \"/etc\""}) {
    SCOPED_TRACE(line);
    auto r = plain_requirements(std::string("numpy\n") + line + "\nscipy\n");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("requirements.txt 第 2 行不是普通的依赖声明（只接受包名、extras、版本约束和环境标记，"
                                     "不接受选项、网址或路径）: ") + line);
  }
}

TEST(Requirements, AddedPackagesAreTheNewNamesAndVersions) {
  auto before = parse_pip_list(R"([{"name":"pip","version":"23.0"},{"name":"Typing_Extensions","version":"4.0"}])");
  // typing-extensions is spelled differently before and after, and its version changes.
  auto after = parse_pip_list(R"([{"name":"pip","version":"23.0"},{"name":"typing-extensions","version":"4.9"},
                                  {"name":"fennlow-fake","version":"1.0"}])");
  ASSERT_TRUE(before.ok() && after.ok());
  // Names are compared after normalising, so Typing_Extensions 4.0 and typing-extensions 4.9 are
  // the same package with a new version and count as added. Unchanged pip does not count. Results
  // read "name version", and here they come out alphabetically rather than in the order of after.
  EXPECT_EQ(added_packages(*before, *after), (std::vector<std::string>{"fennlow-fake 1.0", "typing-extensions 4.9"}));
  EXPECT_TRUE(added_packages(*after, *after).empty());
  EXPECT_FALSE(parse_pip_list("not json").ok());
  // Lower-cases the name and turns dots and runs of underscores into single hyphens:
  // "Zope.Interface__x" becomes "zope-interface-x".
  EXPECT_EQ(normalized_name("Zope.Interface__x"), "zope-interface-x");
}

}  // namespace
}  // namespace fennlow::python
