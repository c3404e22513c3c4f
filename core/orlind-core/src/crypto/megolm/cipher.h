// The per-message cipher of Megolm: AES-256-CBC key, MAC key and IV drawn from the
// ratchet value with HKDF-SHA-256 ("MEGOLM_KEYS").
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "crypto/megolm/error.h"
#include "crypto/megolm/message.h"
#include "crypto/megolm/ratchet.h"
#include "crypto/olm/detail/primitives.h"

namespace orlind::crypto::megolm {

// The whole message for the ratchet at its current index, signed with `signing_key`.
std::vector<std::uint8_t> seal_message(const Ratchet& ratchet,
                                       const crypto::Ed25519KeyPair& signing_key,
                                       std::span<const std::uint8_t> plaintext);

// Checks the MAC of a decoded message under the ratchet (already at the message's index)
// and decrypts it. The signature is checked by the caller.
std::expected<olm_detail::SecretBytes, MegolmError> open_message(const Ratchet& ratchet,
                                                                 const MegolmMessage& message);

}  // namespace orlind::crypto::megolm
