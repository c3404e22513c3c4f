// The link code a new device shows and the provision the approving device seals for it:
// reading the code, fitting and padding the provision, sealing it to the code's key and
// opening it on the new device. Pure functions; nothing here touches the network or a store.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "account/linking.h"
#include "crypto/bytes.h"
#include "crypto/x25519.h"

namespace orlind::v1 {
class LinkProvision;
}  // namespace orlind::v1

namespace orlind::account::linking {

inline constexpr std::string_view kLinkPrefix = "orlind://link?";
// The provision is kept below this size before padding.
inline constexpr std::size_t kMaxProvisionBytes = 61'440;

struct LinkCode {
  std::array<std::uint8_t, 16> id{};
  std::array<std::uint8_t, 32> pk{};                // the new device's X25519 key for this link
  std::optional<std::array<std::uint8_t, 32>> ik;   // its identity key, when it sent one
};

// Reads a scanned code; none for anything that is not a valid link code.
std::optional<LinkCode> parse_link_code(std::string_view text);

// "orlind://link?id=..&pk=..&ik=..", each value URL-safe base64 without padding.
std::string qr_text(const std::array<std::uint8_t, 16>& id, const std::array<std::uint8_t, 32>& pk,
                    const std::array<std::uint8_t, 32>& ik);

// Drops peers from the end while the encoded provision is larger than the limit; the
// caller orders the peers it can best spare last.
void fit_provision(v1::LinkProvision& provision);

// Zero padding that brings the encoded length to a multiple of 1024 where one of the tried
// lengths reaches it (else the last try is kept).
void pad_provision(v1::LinkProvision& provision);

// Version byte 1, an ephemeral X25519 key, then the XChaCha20-Poly1305 ciphertext of the
// encoded provision under the link id. InvalidQr when the code's key gives no shared secret.
std::expected<crypto::Bytes, LinkError> seal_provision(const v1::LinkProvision& provision,
                                                       const LinkCode& code);

// Opens a sealed provision with this session's ephemeral key; sealed under the current or
// the older salt. InvalidProvision for anything that does not open and decode.
std::expected<v1::LinkProvision, LinkError> open_provision(crypto::ByteView sealed,
                                                           const crypto::X25519KeyPair& session,
                                                           const std::array<std::uint8_t, 16>& link_id);

}  // namespace orlind::account::linking
