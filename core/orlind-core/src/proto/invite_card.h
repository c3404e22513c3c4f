// Sealing and opening the card that an invite link shows before joining.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "proto/error.h"

namespace orlind::v1 {
class GroupInviteCard;
}  // namespace orlind::v1

namespace orlind::proto {

inline constexpr std::size_t kMaxSealedInviteCard = 8192;
inline constexpr std::string_view kInviteCardDoesNotFit = "invite card does not fit";

// 0x01, a random 24-byte nonce, then the XChaCha20-Poly1305 ciphertext of the encoded card
// under the invite's 32-byte key. A card too large loses its avatar first, then trailing
// administrator ids while more than one remains.
std::expected<std::string, ProtoError> seal_invite_card(v1::GroupInviteCard card,
                                                        std::string_view invite_key);

// Refuses anything that does not open or decode, and a card whose group id is not 16 bytes,
// with "the invite link is broken".
std::expected<v1::GroupInviteCard, ProtoError> open_invite_card(std::string_view sealed,
                                                                std::string_view invite_key);

}  // namespace orlind::proto
