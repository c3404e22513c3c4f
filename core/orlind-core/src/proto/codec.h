// Encoding and bounded, checked decoding of orlind.v1 messages.
#pragma once

#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "proto/error.h"
#include "util/expected.h"

namespace orlind::proto {

// A group log batch may carry 500 padded entries of up to 60 KiB; anything far above that
// is not a frame of this protocol.
inline constexpr std::size_t kDefaultMaxBytes = 64u * 1024u * 1024u;
inline constexpr int kDefaultMaxDepth = 100;

struct DecodeLimits {
  std::size_t max_bytes = kDefaultMaxBytes;
  int max_depth = kDefaultMaxDepth;
};

// Walks `bytes` against the message's schema without building it: every known field must
// carry its declared wire type, lengths must fit, strings must be UTF-8, nesting is bounded.
// Unknown fields are skipped.
std::expected<void, DecodeError> check_wire(const google::protobuf::Descriptor& type,
                                            std::string_view bytes,
                                            const DecodeLimits& limits = {});

// Checks `bytes` and parses them into `out` (cleared first). On failure `out` is cleared.
std::expected<void, DecodeError> decode_into(google::protobuf::Message& out,
                                             std::string_view bytes,
                                             const DecodeLimits& limits = {});

template <class M>
std::expected<M, DecodeError> decode(std::string_view bytes, const DecodeLimits& limits = {}) {
  M out;
  ORLIND_TRY(decode_into(out, bytes, limits));
  return out;
}

template <class M>
std::expected<M, DecodeError> decode(std::span<const std::uint8_t> bytes,
                                     const DecodeLimits& limits = {}) {
  return decode<M>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   limits);
}

// One buffer of exactly the encoded length.
std::string encode(const google::protobuf::MessageLite& message);

}  // namespace orlind::proto
