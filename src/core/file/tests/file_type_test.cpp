/*
 * Checks file-type sniffing. recognise_bytes maps a buffer's leading bytes to a MIME type and an
 * extension, and recognise_file does the same for a file on disk. Input with no known signature,
 * including text and empty input, falls back to application/octet-stream with an empty extension.
 * A missing path or a directory gets the same fallback.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/file/file_type.hpp"

using namespace std::string_literals;
using namespace fennlow::file;
namespace fs = std::filesystem;

TEST(FileType, RecognisesLeadingBytes) {
  const std::string pad(64, '\0');
  struct Case {
    const char* label;
    std::string bytes;
    const char* mime;
    const char* extension;
  } cases[] = {
      {"png", "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x10\x00\x00\x00\x10\x08\x06\x00\x00\x00"s,
       "image/png", "png"},
      {"jpeg", "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"s, "image/jpeg", "jpg"},
      {"gif", "GIF89a\x10\x00\x10\x00\x80\x00\x00"s, "image/gif", "gif"},
      {"webp", "RIFF\x24\x00\x00\x00WEBPVP8 \x18\x00\x00\x00"s, "image/webp", "webp"},
      {"bmp", "\x42\x4d\x64\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00"s,
       "image/bmp", "bmp"},
      {"mp4", "\x00\x00\x00\x20" "ftypisom\x00\x00\x02\x00" "isomiso2avc1mp41"s, "video/mp4", "mp4"},
      {"quicktime", "\x00\x00\x00\x14" "ftypqt  \x00\x00\x02\x00" "qt  "s, "video/quicktime", "mov"},
      {"matroska", "\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04\x42\xf3\x81\x08\x42\x82\x88\x6d\x61\x74\x72\x6f\x73\x6b\x61\x42\x87\x81\x04\x42\x85\x81\x02"s,
       "video/x-matroska", "mkv"},
      {"webm", "\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01\x42\xf2\x81\x04\x42\xf3\x81\x08\x42\x82\x84\x77\x65\x62\x6d\x42\x87\x81\x04\x42\x85\x81\x02"s,
       "video/webm", "webm"},
      {"avi", "RIFF\x24\x00\x00\x00" "AVI LIST"s, "video/x-msvideo", "avi"},
      {"mp3 with ID3", "ID3\x04\x00\x00\x00\x00\x00\x00\xff\xfb\x90\x64"s, "audio/mpeg", "mp3"},
      {"wav", "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00"s,
       "audio/x-wav", "wav"},
      {"flac", "fLaC\x00\x00\x00\x22\x10\x00\x10\x00"s, "audio/flac", "flac"},
      {"pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"s, "application/pdf", "pdf"},
      {"zip", "PK\x03\x04\x14\x00\x00\x00\x00\x00"s, "application/zip", "zip"},
      {"gzip", "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"s, "application/gzip", "gz"},
      {"7z", "7z\xbc\xaf\x27\x1c\x00\x04"s, "application/x-7z-compressed", "7z"},
      {"woff2", "wOF2\x00\x01\x00\x00"s, "font/woff2", "woff2"},
      {"plain text", "hello, this is only text\n"s, "application/octet-stream", ""},
      {"unknown bytes", "\x13\x37\xc0\xde\x01\x02\x03\x04"s, "application/octet-stream", ""},
      {"empty", ""s, "application/octet-stream", ""},
  };
  for (const auto& c : cases) {
    // Non-empty samples get 64 zero bytes appended, so each signature is checked inside a longer
    // buffer and not only at its exact length. The empty case stays empty to cover a zero-length
    // buffer.
    const std::string bytes = c.bytes.empty() ? c.bytes : c.bytes + pad;
    FileType t = recognise_bytes(bytes.data(), bytes.size());
    EXPECT_EQ(t.mime, c.mime) << c.label;
    EXPECT_EQ(t.extension, c.extension) << c.label;
  }
}

TEST(FileType, ReadsOnlyTheLeadingBytesOfAFile) {
  const fs::path dir = fs::temp_directory_path() / ("fennlow-type-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A PNG signature followed by far more than the sniffed prefix.
  {
    std::ofstream out(dir / "picture.bin", std::ios::binary);
    // The signature is followed by 1 << 20 = 1,048,576 filler bytes, and the file must still be
    // recognised as PNG from its start.
    out << "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR"s << std::string(1 << 20, 'x');
  }
  FileType t = recognise_file((dir / "picture.bin").string());
  EXPECT_EQ(t.mime, "image/png");
  EXPECT_EQ(t.extension, "png");

  // A path that does not exist and a path that is a directory both yield the fallback rather than
  // an error.
  for (const fs::path& p : {dir / "missing", dir}) {
    t = recognise_file(p.string());
    EXPECT_EQ(t.mime, "application/octet-stream") << p;
    EXPECT_EQ(t.extension, "") << p;
  }
  // Cleanup still runs after a failed EXPECT, since those checks are non-fatal. The directory is
  // not cleared beforehand, so create_directories accepts one left behind.
  fs::remove_all(dir);
}
