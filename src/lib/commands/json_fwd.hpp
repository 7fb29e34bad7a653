// The JSON and byte types of the command layer, declared without nlohmann's
// full header: enough for headers that name them in declarations. Code that
// builds, reads or copies a JSON value includes <nlohmann/json.hpp> itself.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace fennlow {

// Objects keep their members in insertion order: result records and forwarded
// event payloads are written with their keys in the documented order.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

}  // namespace fennlow
