// The error of device sessions and envelopes: a kind to branch on and a detail; the
// display text is fixed per kind.
#pragma once

#include <string>
#include <string_view>

namespace orlind::account {

struct EnvelopeError {
  enum class Kind {
    MalformedKey,     // detail: which key or field
    SignatureFailed,  // detail: what was signed
    NoOneTimeKey,
    SessionCreation,  // detail: the cause
    Decryption,       // detail: the cause
    Encryption,       // detail: the cause
    DecodePlaintext,  // detail: the cause
    UnknownKind,
    SenderMismatch,
    NotAddressedToUs,
  };

  Kind kind = Kind::DecodePlaintext;
  std::string detail;

  static EnvelopeError make(Kind kind, std::string_view detail = {}) {
    return {kind, std::string(detail)};
  }

  // "malformed key: curve25519", "message was not addressed to this device", ...
  std::string message() const;

  bool operator==(const EnvelopeError&) const = default;
};

}  // namespace orlind::account
