// The seeded generator's pieces: arbitrary and deeply nested JSON texts and
// mutations of known inputs. Shared by the fuzzing of the call decoders
// (fuzz_ipc) and of the commands with their disk- and network-fed JSON
// (fuzz_commands). Everything follows from the seed.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace fennlow::ipc::fuzz {

using Rng = std::mt19937_64;

// A number from the environment (FENNLOW_FUZZ_INPUTS, _SECONDS, _SEED), else
// `fallback`.
std::size_t env_number(const char* name, std::size_t fallback);

// A JSON text: scalars (numbers out of every range, escaped strings, blob
// references), arrays and objects nested up to `max_depth`. Object keys
// come from `keys` (a default list of the call decoders' keys when empty).
std::string random_json(Rng& rng, int depth, int max_depth, const std::vector<std::string>& keys = {});

// Arrays or objects nested 400 to 4,400 levels deep, a third of them cut
// short.
std::string deep_json(Rng& rng);

// One to six edits of `s` from position `from` on: a random byte, a JSON
// token, a deletion, a repeat, a splice from another input of `pool`.
// With `from` 1 the first byte (a selector) may change too.
void mutate(Rng& rng, std::string& s, const std::vector<std::string>& pool, std::size_t from);

}  // namespace fennlow::ipc::fuzz
