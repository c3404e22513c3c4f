// The invite card of a first-generation group: a small description of the group sealed under
// the invite key, which only travels in the link, so the service keeps and serves cards it
// cannot read. A link is "https://<web domain>/j/<invite id>#<key, URL-safe base64>".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"

namespace orlind::v1 {
class GroupInviteCard;
class GroupState;
}  // namespace orlind::v1

namespace orlind::messenger::groups {

inline constexpr std::size_t kMaxSealedCard = 8192;
inline constexpr std::uint8_t kCardFormat = 0x01;

// 0x01, a fresh 24-byte nonce, then XChaCha20-Poly1305 of the encoded card with its tag.
// `key` must be 32 bytes.
crypto::Bytes seal_card(crypto::ByteView key, const v1::GroupInviteCard& card);

// The card of the state, without its photo and then with fewer admins when it would not
// fit; none without a 32-byte key or when even one admin does not fit.
std::optional<crypto::Bytes> card_blob(const v1::GroupState& state);

std::string invite_link(std::string_view web_domain, std::string_view invite_id,
                        crypto::ByteView invite_key);

}  // namespace orlind::messenger::groups
