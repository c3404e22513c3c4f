#pragma once
// Signed JSON documents (server lists, probe lists, release manifests):
// base64 payload bytes and a base64 Ed25519 signature over them.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace orlind::net::endpoints {

struct Signed {
  std::string payload;    // base64 of the signed bytes
  std::string signature;  // base64 of a 64-byte Ed25519 signature

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("payload", &Signed::payload), field("signature", &Signed::signature));
  }

  // Exactly one JSON object, only white space after it; other keys ignored.
  static std::expected<Signed, json::Error> from_json(std::string_view text);
};

enum class SignedErrorKind { bad_key, bad_document, bad_encoding, bad_signature };

struct SignedError {
  SignedErrorKind kind;
  std::string message;
};

// The payload bytes of a document whose signature verifies strictly under the
// public key (standard base64 of 32 bytes, white space around it ignored).
std::expected<std::vector<std::uint8_t>, SignedError> verify_signed(
    std::span<const std::uint8_t> document, std::string_view public_key);

}  // namespace orlind::net::endpoints
