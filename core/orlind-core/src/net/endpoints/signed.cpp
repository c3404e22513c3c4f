#include "net/endpoints/signed.h"

#include "crypto/ed25519.h"
#include "net/json_shape.h"
#include "util/encoding.h"
#include "util/utf8.h"

namespace orlind::net::endpoints {

std::expected<Signed, json::Error> Signed::from_json(std::string_view text) {
  return from_json_shaped<Signed>(text, json::Kind::object, "expected an object");
}

std::expected<std::vector<std::uint8_t>, SignedError> verify_signed(
    std::span<const std::uint8_t> document, std::string_view public_key) {
  auto key = util::from_base64(util::trim_white_space(public_key));
  if (!key || key->size() != crypto::kEd25519PublicKeySize ||
      !crypto::ed25519_is_valid_public_key(*key)) {
    return std::unexpected(SignedError{SignedErrorKind::bad_key, "bad public key"});
  }
  const std::string_view text(reinterpret_cast<const char*>(document.data()), document.size());
  auto doc = Signed::from_json(text);
  if (!doc) {
    return std::unexpected(SignedError{SignedErrorKind::bad_document, "bad document: " + doc.error().text()});
  }
  auto payload = util::from_base64(doc->payload);
  if (!payload) return std::unexpected(SignedError{SignedErrorKind::bad_encoding, "bad payload encoding"});
  auto signature = util::from_base64(doc->signature);
  if (!signature) {
    return std::unexpected(SignedError{SignedErrorKind::bad_encoding, "bad signature encoding"});
  }
  if (signature->size() != crypto::kEd25519SignatureSize) {
    return std::unexpected(SignedError{SignedErrorKind::bad_signature, "bad signature length"});
  }
  if (!crypto::ed25519_verify(*key, *payload, *signature)) {
    return std::unexpected(SignedError{SignedErrorKind::bad_signature, "signature does not verify"});
  }
  return std::move(*payload);
}

}  // namespace orlind::net::endpoints
