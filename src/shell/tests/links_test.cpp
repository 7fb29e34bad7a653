/*
 * Checks check_external_url against a table of URLs. Only http and https (in any letter case) with
 * a "//" part, and mailto and tel with something after the colon, may pass. Other schemes, bare
 * paths, option-like text, empty or cut-off URLs, and URLs holding a space or a line break are
 * refused. A refusal names the scheme in its message.
 */
#include <gtest/gtest.h>

#include "shell/links.hpp"

using fennlow::shell::check_external_url;

TEST(ExternalLinks, OnlyWebMailAndTelephoneLinksMayLeaveTheProgram) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/releases", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:team@example.org", true},
      {"tel:+49301234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://server/share", false},
      {"vscode://open?file=/x", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {"", false},
      {"https:", false},
      {"https:example.org", false},
      {"mailto:", false},
      {"https://example.org/a b", false},
      {"https://example.org/\nx", false},
  };
  for (const Case& c : cases) {
    // Each row's URL is attached to any failure it causes, so a broken row can be found in the
    // output.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(check_external_url(c.url).ok(), c.allowed);
  }
  EXPECT_EQ(check_external_url("file:///x").error(), "不允许打开此类链接: file");
}
