// Beast body types of the server (internal to src/ipc): request bodies that
// are decoded while they arrive, and response bodies produced piece by piece.
#pragma once

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/body_decoder.hpp"
#include "ipc/byte_array_writer.hpp"
#include "platform/file.hpp"

namespace fennlow::ipc {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// A request body fed, piece by piece, into a call decoder as it arrives
// (used for chunked bodies, which Beast's parser reads).
struct DecoderBody {
  using value_type = std::unique_ptr<BodyDecoder>;
  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      if (length) body_->expect(*length);
      ec = {};
    }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      std::size_t n = 0;
      for (auto b : beast::buffers_range_ref(buffers)) {
        body_->feed(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      ec = {};
      return n;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// A byte answer written as a JSON integer array, in pieces.
struct ByteArrayBody {
  using value_type = std::shared_ptr<const std::vector<std::uint8_t>>;
  class writer {
   public:
    using const_buffers_type = net::const_buffer;
    template <bool isRequest, class Fields>
    writer(http::header<isRequest, Fields>&, value_type& body) : writer_(body) {}
    void init(beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (writer_.done()) return boost::none;
      buf_.clear();
      writer_.next(buf_, 256 * 1024);
      return std::make_pair(net::const_buffer(buf_.data(), buf_.size()), !writer_.done());
    }

   private:
    ByteArrayWriter writer_;
    std::string buf_;
  };
};

// A byte answer sent raw.
struct SharedBytesBody {
  using value_type = std::shared_ptr<const std::vector<std::uint8_t>>;
  class writer {
   public:
    using const_buffers_type = net::const_buffer;
    template <bool isRequest, class Fields>
    writer(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (sent_ || !body_ || body_->empty()) return boost::none;
      sent_ = true;
      return std::make_pair(net::const_buffer(body_->data(), body_->size()), false);
    }

   private:
    value_type& body_;
    bool sent_ = false;
  };
};

// A slice of an open regular file.
struct FileSliceBody {
  struct value_type {
    platform::ReadableFile file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    // Set when the file was read whole beforehand: the slice is sent from
    // these bytes instead.
    std::optional<std::string> whole;
  };
  class writer {
   public:
    using const_buffers_type = net::const_buffer;
    template <bool isRequest, class Fields>
    writer(http::header<isRequest, Fields>&, value_type& body) : body_(body), remain_(body.length) {}
    void init(beast::error_code& ec) {
      ec = {};
      buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(remain_, 256 * 1024)));
    }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (remain_ == 0) return boost::none;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, buf_.size()));
      if (body_.whole) {
        const char* from = body_.whole->data() + body_.offset;
        body_.offset += want;
        remain_ -= want;
        return std::make_pair(net::const_buffer(from, want), remain_ > 0);
      }
      auto read = body_.file.read_at(body_.offset, buf_.data(), want);
      if (!read) {
        ec = http::error::short_read;  // the read failed under us
        return boost::none;
      }
      const std::size_t got = *read;
      body_.offset += got;
      if (got == 0) {
        ec = http::error::short_read;  // the file shrank under us
        return boost::none;
      }
      remain_ -= got;
      return std::make_pair(net::const_buffer(buf_.data(), got), remain_ > 0);
    }

   private:
    value_type& body_;
    std::uint64_t remain_;
    std::vector<char> buf_;
  };
};

}  // namespace fennlow::ipc
