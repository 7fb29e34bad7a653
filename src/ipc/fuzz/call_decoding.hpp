// One fuzz input through everything that decodes what a page sends: the
// request gate, the three body forms fed in arbitrary pieces, the socket
// message split, the limited JSON parse and the dispatcher's argument
// decoding against rows of every argument type. Shared by the libFuzzer
// target (clang builds) and the seeded generator that runs in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fennlow::ipc::fuzz {

// Never throws; a fault shows as a sanitizer report or a crash.
void decode_one(const std::uint8_t* data, std::size_t size);

}  // namespace fennlow::ipc::fuzz
