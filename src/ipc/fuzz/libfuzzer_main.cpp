// libFuzzer entry (clang: -fsanitize=fuzzer,address,undefined), e.g.
//   ./fuzz_ipc_libfuzzer -max_total_time=60 -max_len=300000
#include <cstddef>
#include <cstdint>

#include "ipc/fuzz/call_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fennlow::ipc::fuzz::decode_one(data, size);
  return 0;
}
