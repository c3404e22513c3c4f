// Sealing a `Content` for one device in an Olm session, and opening what a device received:
// the plaintext names both ends, and the receiver holds it to the envelope and to the keys
// it expects.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "account/envelope_error.h"
#include "content.pb.h"
#include "crypto/bytes.h"
#include "crypto/olm/keys.h"
#include "crypto/olm/session.h"
#include "envelopes.pb.h"
#include "proto/envelopes.h"

namespace orlind::account {

// One device as an envelope names it.
struct DeviceIdentity {
  std::string user_id;
  std::uint32_t device_id = 0;
  crypto::olm::Curve25519PublicKey curve25519;        // its Olm identity key
  std::optional<crypto::olm::Ed25519PublicKey> ed25519;  // its signing key, when known
};

namespace envelope {

// The sealed plaintext is padded with random bytes to a multiple of this many bytes.
inline constexpr std::size_t kPaddingBlock = 128;

// Encrypts the plaintext that names `sender` (whose Ed25519 key must be known) and
// `recipient` in `session`, which advances and must be stored before the envelope is sent.
std::expected<v1::Envelope, EnvelopeError> seal(crypto::olm::Session& session,
                                                const DeviceIdentity& sender,
                                                const DeviceIdentity& recipient,
                                                const proto::EnvelopeId& envelope_id,
                                                const v1::Content& content);

// A device an opened plaintext must name: the sender expected, or this device.
struct Party {
  std::string_view user_id{};
  std::uint32_t device_id = 0;
  std::string_view ed25519{};  // 32 bytes
};

// The content of a decrypted plaintext, once it names the expected sender (also the envelope's
// sender) and this device, and carries a content.
std::expected<v1::Content, EnvelopeError> open(const v1::Envelope& envelope,
                                               crypto::ByteView plaintext, const Party& sender,
                                               const Party& self);

// Decrypts in an established session first. The envelope's identity key must be the sender's.
// A failed decryption leaves the session as it was.
std::expected<v1::Content, EnvelopeError> open(crypto::olm::Session& session,
                                               const v1::Envelope& envelope,
                                               const DeviceIdentity& self,
                                               const DeviceIdentity& sender);

// The encoded bytes of the plaintext's content field, kept for content this client cannot
// read; none when the field is absent or the plaintext does not decode.
std::optional<std::string> raw_content(crypto::ByteView plaintext);

}  // namespace envelope
}  // namespace orlind::account
