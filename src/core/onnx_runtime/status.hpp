// ONNX Runtime reports failures as an OrtStatus the caller owns.
#pragma once

#include <string>

struct OrtApi;
struct OrtStatus;

namespace fennlow::onnx {

// Takes the message out of `status` and releases it (the caller gives up
// ownership; `status` must not be used afterwards).
std::string take_message(const OrtApi* api, OrtStatus* status);

}  // namespace fennlow::onnx
