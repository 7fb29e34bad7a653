/*
 * Checks the container format with gtest. It runs table-driven restore cases, a protect_model and
 * restore_model round trip for model lengths 0 to 9, and FNV-1a values together with the file
 * names derived from them.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/model_crypto/container.hpp"

namespace mc = fennlow::model_crypto;

namespace {

// A string literal converted here ends at its first zero byte; marked takes the marker as a byte
// list, so the zeros in its marker survive.
mc::Bytes bytes(std::string s) { return mc::Bytes(s.begin(), s.end()); }
// The default marker holds the bytes of kMarker; the 0x53411217 case passes the other form.
mc::Bytes marked(std::string payload, mc::Bytes marker = {0x66, 0x27, 0x00, 0x00}) {
  marker.insert(marker.end(), payload.begin(), payload.end());
  return marker;
}

}  // namespace

TEST(ModelContainer, RestoresPayloads) {
  struct Case {
    const char* what;
    mc::Bytes data;
    std::string model;
  };
  // The two-byte case holds only the start of the marker, so has_marker fails on size and the data
  // comes back unchanged.
  const Case cases[] = {
      {"odd length: the last n/2 bytes come first", marked("ABCDE"), "DEABC"},
      {"even length", marked("ABCDEF"), "DEFABC"},
      {"one byte", marked("A"), "A"},
      {"marker only gives an empty model", marked(""), ""},
      {"the 0x53411217 form of the marker", marked("ABCDE", {0x17, 0x12, 0x41, 0x53}), "DEABC"},
      {"no marker: unchanged", bytes("\x08\x07onnx"), "\x08\x07onnx"},
      {"shorter than a marker: unchanged", bytes("\x66\x27"), "\x66\x27"},
      {"empty", bytes(""), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mc::restore_model(c.data), bytes(c.model)) << c.what;
  }
}

TEST(ModelContainer, ProtectIsTheInverseOfRestore) {
  // Lengths 0 to 9 cover the empty model and both odd and even n; for odd n, n/2 and n - n/2
  // differ by one.
  for (std::size_t n = 0; n < 10; ++n) {
    mc::Bytes model;
    for (std::size_t i = 0; i < n; ++i) model.push_back(std::uint8_t('a' + i));
    const auto box = mc::protect_model(model);
    // Exactly the 4 marker bytes are added; there is no length or checksum field.
    ASSERT_EQ(box.size(), n + 4);
    EXPECT_TRUE(mc::has_marker(box));
    EXPECT_EQ(mc::restore_model(box), model) << "n=" << n;
  }
}

TEST(ModelContainer, FileNameFromFnv1a) {
  EXPECT_EQ(mc::fnv1a32(""), 0x811C9DC5u);
  EXPECT_EQ(mc::fnv1a32("a"), 0xE40C292Cu);  // published test vector
  EXPECT_EQ(mc::fnv1a32("BEN2_dynamic_NF4"), 0x61046FA5u);
  EXPECT_EQ(mc::container_file_name("BEN2_dynamic_NF4"), "61046f.bin");
  // The empty stem hashes to the offset basis itself, so its name is the first six hex digits of
  // 811c9dc5.
  EXPECT_EQ(mc::container_file_name(""), "811c9d.bin");
}
