// The sampled fingerprint: SHA-256 over at most three 64 KiB chunks (start,
// middle, end), then the size and the modification second, little-endian.
#include "core/file/file_hash.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>

#include "core/file/path_parts.hpp"
#include "platform/file.hpp"
#include "platform/file_status.hpp"

namespace fennlow {

namespace {

constexpr std::size_t kChunk = 65536;
constexpr std::uint64_t kTwoChunks = 0x20000;    // above this: also the last chunk
constexpr std::uint64_t kThreeChunks = 0x30000;  // above this: also the middle chunk

struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

void put_le64(std::array<unsigned char, 8>& out, std::uint64_t v) {
  for (auto& b : out) {
    b = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
}

}  // namespace

Result<FileHash> get_file_hash(const std::string& path) {
  auto status = platform::file_status(path);
  if (!status) return Error{status.error()};
  if (!*status) return Error{"文件不存在"};
  const std::uint64_t size = (*status)->size;
  const std::uint64_t mtime = (*status)->modified_seconds;

  // A regular file only: a named pipe or a device cannot stall the caller.
  auto file = platform::open_regular_file(path);
  if (!file) return Error{file.error()};

  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return Error{"SHA-256 unavailable"};

  std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);
  // One read request per chunk; exactly the bytes it returns are hashed.
  auto feed_chunk = [&](std::uint64_t offset) -> std::optional<Error> {
    auto n = file->read_at(offset, buf.get(), kChunk);
    if (!n) return Error{n.error()};
    EVP_DigestUpdate(ctx.get(), buf.get(), *n);
    return std::nullopt;
  };

  if (auto e = feed_chunk(0)) return *e;
  if (size > kThreeChunks)
    if (auto e = feed_chunk(size / 2)) return *e;
  if (size > kTwoChunks)
    if (auto e = feed_chunk(size - kChunk)) return *e;

  std::array<unsigned char, 8> le{};
  put_le64(le, size);
  EVP_DigestUpdate(ctx.get(), le.data(), le.size());
  put_le64(le, mtime);
  EVP_DigestUpdate(ctx.get(), le.data(), le.size());

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);

  static const char* hex = "0123456789abcdef";
  std::string digest16;
  for (unsigned i = 0; i < 8 && i < len; ++i) {
    digest16.push_back(hex[digest[i] >> 4]);
    digest16.push_back(hex[digest[i] & 15]);
  }
  const std::string size_text = std::to_string(size);
  return FileHash{file::file_name(path) + "-" + size_text, size_text + "-" + digest16};
}

}  // namespace fennlow
