// Reading a first-generation group's invite link: the invite id it names on the service and
// the key, carried after "#", that opens the card kept there. Links come from outside (pasted,
// scanned, tapped), so every part is checked before anything is asked of the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

namespace orlind::v1 {
class GroupInviteCard;
}  // namespace orlind::v1

namespace orlind::messenger::groups {

// The service's public web domain, which invite links name. A deployment sets it here.
inline constexpr std::string_view kWebDomain = "orlind.app";
// The product's own link scheme form of an invite link.
inline constexpr std::string_view kSchemeInvitePrefix = "orlind://j/";
inline constexpr std::size_t kMaxInviteIdChars = 64;
inline constexpr std::size_t kInviteKeyBytes = 32;
inline constexpr std::size_t kMaxCardNameChars = 64;
inline constexpr std::size_t kMinCardPhoto = 4;
inline constexpr std::size_t kMaxCardPhoto = 49152;

struct InviteLink {
  std::string invite_id;
  crypto::SecretBytes key;  // 32 bytes
};

// 1 to 64 ASCII letters, digits, "-" and "_": all an invite id may hold, so it can go into a
// request path as it is.
bool valid_invite_id(std::string_view id);

// "https://<domain>/j/", "http://<domain>/j/", "orlind://j/" or "<domain>/j/" (compared as
// they are, case included), the invite id (trailing "/" dropped), "#" and the key in URL-safe
// base64 with or without "=" padding. None for any other text.
std::optional<InviteLink> parse_invite_link(std::string_view text,
                                            std::string_view web_domain = kWebDomain);

// The card in a sealed blob (format byte 1, nonce, ciphertext under `key`), with a 16-byte
// group id; none when it is short, of another format, does not open or does not decode.
std::optional<v1::GroupInviteCard> open_card(crypto::ByteView blob, crypto::ByteView key);

// The card's name trimmed and cut to 64 characters; its photo when it looks like a JPEG of
// 4 to 49,152 bytes.
std::string card_name(std::string_view name);
std::optional<std::string> card_photo(const std::string& jpeg);

}  // namespace orlind::messenger::groups
