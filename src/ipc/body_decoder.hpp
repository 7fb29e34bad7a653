// One interface for the three forms a call body takes, fed piece by piece by
// either framing (an HTTP body as it arrives, a WebSocket message at once):
//
//   Json      the argument object as JSON text; integer arrays at the
//             command's byte paths are lifted out as they stream past
//             (byte_array_extractor.hpp)
//   Envelope  the binary call form: JSON plus raw attachments (envelope.hpp)
//   Raw       the whole body is one bytes payload
//
// `finish` yields the JSON text and the byte blobs; `to_call_input` parses
// the text with the nesting and size limits into the dispatcher's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/byte_array_extractor.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/result.hpp"

namespace fennlow::ipc {

enum class BodyForm { Json, Envelope, Raw };

// From a Content-Type media type (parameters already removed).
BodyForm body_form_for(std::string_view media_type);

struct DecodedBody {
  std::string json;         // argument text (empty: no arguments)
  std::vector<Bytes> blobs;  // attachments, referenced as {"$blob": i}
  bool raw = false;          // the body was one bytes payload (blobs[0])
};

class BodyDecoder {
 public:
  virtual ~BodyDecoder() = default;
  // The size the framing announced, when it announced one. A hint for
  // buffer sizes only: buffers still grow as the bytes arrive.
  virtual void expect(std::uint64_t size) = 0;
  // The next piece; pieces may split anywhere.
  virtual void feed(const char* data, std::size_t size) = 0;
  // Ends the body; an error text when it is malformed.
  virtual Result<DecodedBody> finish() = 0;
};

// `byte_paths` matter for the Json form only.
std::unique_ptr<BodyDecoder> make_body_decoder(BodyForm form, std::vector<KeyPath> byte_paths = {});

// Decodes a complete body held in memory (a WebSocket message).
Result<DecodedBody> decode_body(BodyForm form, std::string_view body, std::vector<KeyPath> byte_paths = {});

// The dispatcher's input: the argument text parsed with the limits of
// json_parse.hpp, the blobs as attachments. A raw body becomes a bytes
// payload.
Result<CallInput> to_call_input(DecodedBody body);

}  // namespace fennlow::ipc
