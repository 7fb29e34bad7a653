// The transport's pure pieces: the streaming byte-array extractor, the
// byte-array writer, the binary call envelope, Range parsing and the
// security policy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "ipc/byte_array_extractor.hpp"
#include "ipc/byte_array_writer.hpp"
#include "ipc/envelope.hpp"
#include "ipc/range.hpp"
#include "ipc/security.hpp"

namespace fennlow::ipc {
namespace {

using Json = nlohmann::json;
using Blob = std::vector<std::uint8_t>;

// One extraction case: the body goes to a ByteArrayExtractor watching the given key paths, which
// must lift the listed arrays in order and leave {"$blob":i} in their place.
struct ExtractCase {
  const char* name;
  std::string body;
  std::vector<KeyPath> paths;
  std::vector<Blob> blobs;  // expected lifted arrays
  std::string text;         // expected remaining JSON ("" = same value as body)
};

// The cases show what counts as a byte array: only an array of plain integers 0 to 255 directly at
// a listed path from the root, with keys matched as written rather than unescaped. Anything else
// stays in the text, and blob indexes count only lifted arrays, so after a skipped path the next
// lift is still 0.
std::vector<ExtractCase> extract_cases() {
  const std::vector<KeyPath> data = {{"data"}};
  return {
      {"plain", R"({"path":"a","data":[1,2,255]})", data, {{1, 2, 255}}, R"({"path":"a","data":{"$blob":0}})"},
      {"whitespace", "{ \"data\" :\n [ 0 , 10,\t200 ] }", data, {{0, 10, 200}}, R"({ "data" :
 {"$blob":0} })"},
      {"empty array", R"({"data":[]})", data, {{}}, R"({"data":{"$blob":0}})"},
      {"other arrays stay", R"({"other":[1,2],"data":[3]})", data, {{3}}, R"({"other":[1,2],"data":{"$blob":0}})"},
      {"nested path", R"({"input":{"type":"image","data":{"bytes":[9,8],"width":1,"height":1}}})",
       {{"input", "data", "bytes"}}, {{9, 8}},
       R"({"input":{"type":"image","data":{"bytes":{"$blob":0},"width":1,"height":1}}})"},
      {"same key deeper is not a byte path", R"({"x":{"data":[1]}})", data, {}, ""},
      {"key text inside a string value", R"({"s":"\"data\":[1]","data":[2]})", data, {{2}},
       R"({"s":"\"data\":[1]","data":{"$blob":0}})"},
      {"two byte keys", R"({"a":[1],"b":[2,3]})", {{"a"}, {"b"}}, {{1}, {2, 3}},
       R"({"a":{"$blob":0},"b":{"$blob":1}})"},
      {"no paths: untouched", R"({"data":[1,2,3]})", {}, {}, ""},
      {"array root", R"([[1,2]])", data, {}, ""},
      {"escaped key is not matched", R"({"d\u0061ta":[1]})", data, {}, ""},
      // Not byte arrays: passed through so the dispatcher reports them.
      {"value above 255", R"({"data":[1, 256]})", data, {}, ""},
      {"negative", R"({"data":[1,-2]})", data, {}, ""},
      {"fraction", R"({"data":[1.5]})", data, {}, ""},
      {"exponent", R"({"data":[1e2]})", data, {}, ""},
      {"string element", R"({"data":[1,"a"]})", data, {}, ""},
      {"nested array element", R"({"data":[1,[2]],"x":[3]})", data, {}, ""},
      {"object element", R"({"data":[{"a":[1]}]})", data, {}, ""},
      {"null", R"({"data":null})", data, {}, ""},
      {"not an array", R"({"data":"[1,2]"})", data, {}, ""},
      {"fallback then a real one", R"({"data":[300],"data2":[1]})", {{"data"}, {"data2"}}, {{1}},
       R"({"data":[300],"data2":{"$blob":0}})"},
  };
}

// Reserves the full body length, feeds the body in pieces of the given size, and returns the
// rewritten text with the lifted arrays placed in blobs.
std::string run_extractor(const ExtractCase& c, std::size_t piece, std::vector<Blob>& blobs) {
  ByteArrayExtractor x(c.paths);
  x.reserve(c.body.size());
  // substr clips the last piece: a 10-byte body in pieces of 3 goes in as 3, 3, 3 and 1 bytes.
  for (std::size_t i = 0; i < c.body.size(); i += piece) x.feed(c.body.substr(i, piece));
  x.finish();
  blobs = x.blobs();
  return x.text();
}

TEST(ByteArrayExtractor, LiftsOnlyPlainByteArraysAtTheirPaths) {
  for (const auto& c : extract_cases()) {
    // Bodies arrive in arbitrary pieces: every split must give the same result.
    for (std::size_t piece : {c.body.size(), std::size_t(1), std::size_t(3)}) {
      SCOPED_TRACE(std::string(c.name) + " / piece " + std::to_string(piece));
      std::vector<Blob> blobs;
      std::string text = run_extractor(c, piece, blobs);
      EXPECT_EQ(blobs, c.blobs);
      // Every case without expected text also expects no blobs, so its output must parse to the
      // same value as the body.
      if (c.text.empty()) {
        EXPECT_EQ(Json::parse(text), Json::parse(c.body)) << text;
      } else {
        EXPECT_EQ(text, c.text);
      }
    }
  }
}

Blob random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Blob b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// The array's buffer is reserved from the declared body length; a length that
// is missing or wrong either way only changes the reservation, not the result.
TEST(ByteArrayExtractor, DeclaredLengthOnlySizesTheBuffer) {
  const Blob frame = random_bytes(200000, 7);
  // ByteArrayWriter builds the frame's JSON array of 200,000 numbers, long enough to span many
  // pieces of either size.
  const std::string body = R"({"path":"x","data":)" + ByteArrayWriter::to_string(frame) + R"(,"n":1})";
  struct Case {
    const char* name;
    std::size_t declared;  // 0: not declared (chunked)
  };
  // Declared lengths of 0 (undeclared), the true size, 100 and four times the size must all give
  // the same blob and text.
  for (const Case& c : {Case{"declared", body.size()}, Case{"not declared", 0}, Case{"declared short", 100},
                        Case{"declared long", body.size() * 4}}) {
    for (std::size_t piece : {std::size_t(65536), std::size_t(4093)}) {
      SCOPED_TRACE(std::string(c.name) + " / piece " + std::to_string(piece));
      ByteArrayExtractor x({{"data"}});
      if (c.declared) x.reserve(c.declared);
      for (std::size_t i = 0; i < body.size(); i += piece) x.feed(body.substr(i, piece));
      x.finish();
      ASSERT_EQ(x.blobs().size(), 1u);
      EXPECT_TRUE(x.blobs()[0] == frame);
      EXPECT_EQ(x.text(), R"({"path":"x","data":{"$blob":0},"n":1})");
      // The reservation is bounded by what the declared body can hold.
      if (c.declared == body.size()) {
        // Each element takes at least one digit and one separator, so a body of n characters holds
        // at most n/2 + 1 elements; a buffer sized from the true length must stay within that.
        EXPECT_LE(x.blobs()[0].capacity(), body.size() / 2 + 1);
      }
    }
  }
}

// Bodies cut inside the array must lift nothing and leave text that still fails to parse, so a cut
// body cannot pass for a complete call.
TEST(ByteArrayExtractor, TruncatedBodiesStayInvalid) {
  for (std::string body : {R"({"data":[1,2)", R"({"data":[1,)", R"({"data":[)"}) {
    ByteArrayExtractor x({{"data"}});
    x.feed(body);
    x.finish();
    EXPECT_TRUE(x.blobs().empty()) << body;
    EXPECT_TRUE(Json::parse(x.text(), nullptr, false).is_discarded()) << x.text();
  }
}


TEST(ByteArrayWriter, MatchesAJsonLibraryAndRoundTripsAFrame) {
  // Inputs are empty, a single zero, values at the one-, two- and three-digit boundaries, and
  // 100,000 random bytes.
  for (const Blob& bytes : {Blob{}, Blob{0}, Blob{255, 0, 9, 10, 99, 100}, random_bytes(100000, 1)}) {
    const std::string expected = Json(bytes).dump();
    EXPECT_EQ(ByteArrayWriter::to_string(bytes), expected);
    // Piecewise output adds up to the same text and the announced size.
    auto shared = std::make_shared<const Blob>(bytes);
    ByteArrayWriter w(shared);
    std::string pieces;
    while (!w.done()) w.next(pieces, 7);
    // Pulling pieces until done() must rebuild the whole text, and size() must equal that length.
    EXPECT_EQ(pieces, expected);
    EXPECT_EQ(w.size(), expected.size());
  }
  // A 1280x720 RGBA frame: writer -> extractor gives back the same bytes.
  const Blob frame = random_bytes(1280 * 720 * 4, 2);
  ByteArrayExtractor x({{"rgbaPixels"}});
  x.feed(R"({"id":"s","rgbaPixels":)" + ByteArrayWriter::to_string(frame) + "}");
  x.finish();
  ASSERT_EQ(x.blobs().size(), 1u);
  EXPECT_TRUE(x.blobs()[0] == frame);
  EXPECT_EQ(x.text(), R"({"id":"s","rgbaPixels":{"$blob":0}})");
}

TEST(Envelope, DecodesInAnyPiecesAndRejectsTruncation) {
  const Blob a = {1, 2, 3}, empty = {}, big = random_bytes(70000, 3);
  // Three blobs, one of them empty and one of 70,000 bytes, are packed with the JSON text.
  const std::string body = encode_envelope(R"({"x":{"$blob":0}})", {&a, &empty, &big});
  // The body is fed whole, one byte at a time and in 5000-byte pieces, each time with the true
  // size declared first.
  for (std::size_t piece : {body.size(), std::size_t(1), std::size_t(5000)}) {
    EnvelopeDecoder d;
    d.set_expected_size(body.size());
    for (std::size_t i = 0; i < body.size(); i += piece) d.feed(body.data() + i, std::min(piece, body.size() - i));
    ASSERT_TRUE(d.finish()) << d.error();
    EXPECT_EQ(d.json(), R"({"x":{"$blob":0}})");
    ASSERT_EQ(d.blobs().size(), 3u);
    EXPECT_EQ(d.blobs()[0], a);
    EXPECT_EQ(d.blobs()[1], empty);
    EXPECT_TRUE(d.blobs()[2] == big);
  }
  // Bodies cut at 0, 2 and 10 bytes, and one byte short of the end, must all be refused by
  // finish().
  for (std::size_t cut : {std::size_t(0), std::size_t(2), std::size_t(10), body.size() - 1}) {
    EnvelopeDecoder d;
    d.feed(body.data(), cut);
    EXPECT_FALSE(d.finish()) << cut;
  }
  // A declared length far beyond the body does not reserve that much.
  EnvelopeDecoder d;
  const std::string lying = std::string("\x02\x00\x00\x00{}\xff\xff\xff\x7f", 10);
  d.set_expected_size(lying.size());
  d.feed(lying.data(), lying.size());
  // The bytes present fall short of what the body announces, so finish() fails, yet the first blob
  // slot exists for the capacity check below.
  EXPECT_FALSE(d.finish());
  EXPECT_LT(d.blobs().at(0).capacity(), 1024u);
}

// Only one range in the bytes unit is honoured. For a size of 100, bytes=-10 means the last ten
// bytes, 90 to 99, and bytes=-500 is clamped to 0 to 99. A start at or past the end, or any range
// on an empty resource, is unsatisfiable. Malformed or multiple ranges fall back to the whole
// body.
TEST(Range, ParsesSingleRangesAndIgnoresOthers) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first, last;
  };
  const Case cases[] = {
      {"", 100, RangeKind::Whole, 0, 0},
      {"bytes=0-9", 100, RangeKind::Partial, 0, 9},
      {"bytes=10-", 100, RangeKind::Partial, 10, 99},
      {"bytes=90-200", 100, RangeKind::Partial, 90, 99},  // end clamped
      {"bytes=-10", 100, RangeKind::Partial, 90, 99},
      {"bytes=-500", 100, RangeKind::Partial, 0, 99},
      {"bytes=99-99", 100, RangeKind::Partial, 99, 99},
      {"bytes=100-", 100, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=-0", 100, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=5-2", 100, RangeKind::Whole, 0, 0},      // malformed: ignored
      {"bytes=0-1,5-6", 100, RangeKind::Whole, 0, 0},  // several: ignored
      {"items=0-1", 100, RangeKind::Whole, 0, 0},
      {"bytes=a-b", 100, RangeKind::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    RangeRequest r = parse_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    // first and last are compared only for Partial; the table gives no expected range for the
    // other kinds.
    if (c.kind == RangeKind::Partial) {
      EXPECT_EQ(r.range.first, c.first);
      EXPECT_EQ(r.range.last, c.last);
    }
  }
}

// One policy bound to a token and port 4321 decides three checks: the Host header, the Origin
// header and the credentials.
TEST(SecurityPolicy, AcceptsOnlyOurHostOriginAndToken) {
  const std::string token = random_token();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_NE(token, random_token());
  SecurityPolicy p(token, 4321);

  for (const char* host : {"127.0.0.1:4321", "localhost:4321", "LocalHost:4321"}) EXPECT_TRUE(p.host_allowed(host)) << host;
  for (const char* host : {"", "127.0.0.1", "127.0.0.1:80", "evil.example:4321", "127.0.0.1.evil.example:4321",
                           "localhost:43210", "[::1]:4321"}) {
    EXPECT_FALSE(p.host_allowed(host)) << host;
  }
  // A request with no Origin header passes; a present one must be the http origin on the same
  // port, so the literal null, https and the empty string are refused.
  EXPECT_TRUE(p.origin_allowed(std::nullopt));
  EXPECT_TRUE(p.origin_allowed("http://127.0.0.1:4321"));
  EXPECT_TRUE(p.origin_allowed("http://localhost:4321"));
  for (const char* origin : {"null", "https://127.0.0.1:4321", "http://evil.example", "http://127.0.0.1:9999", ""}) {
    EXPECT_FALSE(p.origin_allowed(std::string_view(origin))) << origin;
  }

  const std::string cookie = p.cookie_name() + "=" + token;
  // The token is taken from a Bearer authorization or from the policy's cookie anywhere in the
  // Cookie header; it must match exactly, and a cookie with another name does not count.
  EXPECT_TRUE(p.authorized("Bearer " + token, ""));
  EXPECT_TRUE(p.authorized("", cookie));
  EXPECT_TRUE(p.authorized("", "a=b; " + cookie + "; c=d"));
  EXPECT_FALSE(p.authorized("", ""));
  EXPECT_FALSE(p.authorized("Bearer " + token.substr(1), ""));
  EXPECT_FALSE(p.authorized("Basic " + token, ""));
  EXPECT_FALSE(p.authorized("", "fennlow-token-1=" + token));  // another instance's cookie
  EXPECT_FALSE(p.authorized("", p.cookie_name() + "=" + token + "x"));
  EXPECT_NE(p.set_cookie_value().find("HttpOnly"), std::string::npos);
  EXPECT_NE(p.set_cookie_value().find("SameSite=Strict"), std::string::npos);
}

}  // namespace
}  // namespace fennlow::ipc
