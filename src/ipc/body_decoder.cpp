/*
 * Provides three body decoders behind make_body_decoder: JSON text whose byte arrays
 * ByteArrayExtractor lifts out, the envelope form read by EnvelopeDecoder, and raw bytes kept
 * whole. Callers may call expect, then feed any number of pieces, then finish once. decode_body
 * runs that sequence on a body already in memory, and to_call_input turns the decoded result into
 * the dispatcher's input.
 */
#include "ipc/body_decoder.hpp"

#include <algorithm>

#include "ipc/call_support.hpp"
#include "ipc/envelope.hpp"
#include <nlohmann/json.hpp>
#include "lib/commands/command.hpp"

namespace fennlow::ipc {

namespace {

class JsonBodyDecoder final : public BodyDecoder {
 public:
  explicit JsonBodyDecoder(std::vector<KeyPath> paths) : scan_(std::move(paths)) {}
  void expect(std::uint64_t size) override {
    // Clamped so a 64-bit announced size fits size_t; the extractor caps the reservation further.
    scan_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX)));
  }
  void feed(const char* data, std::size_t size) override { scan_.feed(data, size); }
  // This form never fails at finish; malformed JSON is reported later, when to_call_input parses
  // the text.
  Result<DecodedBody> finish() override {
    scan_.finish();
    DecodedBody out;
    out.json = std::move(scan_.text());
    out.blobs = std::move(scan_.blobs());
    return out;
  }

 private:
  ByteArrayExtractor scan_;
};

class EnvelopeBodyDecoder final : public BodyDecoder {
 public:
  void expect(std::uint64_t size) override { env_.set_expected_size(size); }
  void feed(const char* data, std::size_t size) override { env_.feed(data, size); }
  Result<DecodedBody> finish() override {
    if (!env_.finish()) return Error{env_.error()};
    DecodedBody out;
    out.json = std::move(env_.json());
    out.blobs = std::move(env_.blobs());
    return out;
  }

 private:
  EnvelopeDecoder env_;
};

class RawBodyDecoder final : public BodyDecoder {
 public:
  void expect(std::uint64_t size) override {
    // Reserve a little ahead only; a header alone costs no memory.
    bytes_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 20)));
  }
  void feed(const char* data, std::size_t size) override {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  Result<DecodedBody> finish() override {
    DecodedBody out;
    out.raw = true;
    // The whole body becomes blobs[0] and the JSON text stays empty.
    out.blobs.push_back(std::move(bytes_));
    return out;
  }

 private:
  Bytes bytes_;
};

}  // namespace

BodyForm body_form_for(std::string_view media_type) {
  // Only exact matches are recognised; any other media type, including an unknown one, is read as
  // JSON.
  if (media_type == "application/octet-stream") return BodyForm::Raw;
  if (media_type == kEnvelopeContentType) return BodyForm::Envelope;
  return BodyForm::Json;
}

std::unique_ptr<BodyDecoder> make_body_decoder(BodyForm form, std::vector<KeyPath> byte_paths) {
  switch (form) {
    case BodyForm::Envelope:
      return std::make_unique<EnvelopeBodyDecoder>();
    case BodyForm::Raw:
      return std::make_unique<RawBodyDecoder>();
    case BodyForm::Json:
      break;
  }
  // Also reached by any enum value that the switch does not list.
  return std::make_unique<JsonBodyDecoder>(std::move(byte_paths));
}

Result<DecodedBody> decode_body(BodyForm form, std::string_view body, std::vector<KeyPath> byte_paths) {
  auto decoder = make_body_decoder(form, std::move(byte_paths));
  // The whole body is present, so its exact size serves as the hint.
  decoder->expect(body.size());
  decoder->feed(body.data(), body.size());
  return decoder->finish();
}

Result<CallInput> to_call_input(DecodedBody body) {
  CallInput input;
  if (body.raw) {
    // A raw body carries null arguments and is marked as a bytes payload; its blob is still passed
    // on below.
    input.args = nullptr;
    input.raw_bytes_payload = true;
  } else {
    auto args = parse_args(body.json);
    // A parse error ends the call here, and the blobs are dropped with the body.
    if (!args) return Error{args.error()};
    input.args = std::move(*args);
  }
  input.attachments.blobs = std::move(body.blobs);
  return input;
}

}  // namespace fennlow::ipc
