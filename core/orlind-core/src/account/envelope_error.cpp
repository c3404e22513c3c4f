#include "account/envelope_error.h"

#include "proto/envelopes.h"

namespace orlind::account {

std::string EnvelopeError::message() const {
  using K = Kind;
  switch (kind) {
    case K::MalformedKey: return "malformed key: " + detail;
    case K::SignatureFailed: return "signature check failed for " + detail;
    case K::NoOneTimeKey: return "device bundle has no one-time or fallback key";
    case K::SessionCreation: return "session creation failed: " + detail;
    case K::Decryption: return "decryption failed: " + detail;
    case K::Encryption: return "encryption failed: " + detail;
    case K::DecodePlaintext: return "cannot decode plaintext: " + detail;
    case K::UnknownKind: return std::string(proto::kUnknownEnvelopeKind);
    case K::SenderMismatch: return std::string(proto::kSenderMismatch);
    case K::NotAddressedToUs: return std::string(proto::kNotAddressedToUs);
  }
  return detail;
}

}  // namespace orlind::account
