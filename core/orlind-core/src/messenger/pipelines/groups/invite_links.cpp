/*
 * Turns link text and a fetched blob into checked values. parse_invite_link strips a known prefix,
 * splits the rest at the first "#" and checks the id and the key; that key is what open_card needs
 * to decrypt the blob. open_card leaves the name and photo as they came, and card_name and
 * card_photo put limits on them.
 */
#include "messenger/pipelines/groups/invite_links.h"

#include <algorithm>

#include "cards.pb.h"
#include "crypto/aead.h"
#include "labels/labels.h"
#include "messenger/pipelines/groups/invite_cards.h"
#include "util/encoding.h"
#include "util/utf8.h"

namespace orlind::messenger::groups {

namespace {

constexpr std::size_t kGroupIdBytes = 16;

bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::optional<crypto::SecretBytes> decode_key(std::string_view text) {
  text = util::trim_white_space(text);
  // Padding is optional, but when present it must complete the last group.
  const std::size_t padded = text.size();
  std::size_t pads = 0;
  while (pads < 2 && text.ends_with('=')) {
    text.remove_suffix(1);
    ++pads;
  }
  // A 32-byte key is 43 characters, or 44 with its single "=". The bare 43 skip this test because
  // pads is 0, while 43 plus "==" makes 45 and is refused.
  if (pads > 0 && padded % 4 != 0) return std::nullopt;
  auto decoded = util::from_base64url(text);
  if (!decoded) return std::nullopt;
  crypto::SecretBytes key(crypto::ByteView(decoded->data(), decoded->size()));
  // The key has its own copy by now, so the plain buffer is wiped before the length check can
  // return.
  crypto::wipe(*decoded);
  if (key.size() != kInviteKeyBytes) return std::nullopt;
  return key;
}

}  // namespace

bool valid_invite_id(std::string_view id) {
  // all_of is true for an empty range, so the empty id needs its own test.
  return !id.empty() && id.size() <= kMaxInviteIdChars && std::all_of(id.begin(), id.end(), id_char);
}

std::optional<InviteLink> parse_invite_link(std::string_view text, std::string_view web_domain) {
  text = util::trim_white_space(text);
  const std::string domain_path = std::string(web_domain) + "/j/";
  const std::string prefixes[] = {"https://" + domain_path, "http://" + domain_path,
                                  std::string(kSchemeInvitePrefix), domain_path};
  bool matched = false;
  for (const auto& prefix : prefixes) {
    if (text.starts_with(prefix)) {
      text.remove_prefix(prefix.size());
      matched = true;
      break;
    }
  }
  if (!matched) return std::nullopt;
  const auto hash = text.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  std::string_view id = text.substr(0, hash);
  while (id.ends_with('/')) id.remove_suffix(1);
  if (!valid_invite_id(id)) return std::nullopt;
  auto key = decode_key(text.substr(hash + 1));
  if (!key) return std::nullopt;
  return InviteLink{std::string(id), std::move(*key)};
}

std::optional<v1::GroupInviteCard> open_card(crypto::ByteView blob, crypto::ByteView key) {
  constexpr std::size_t kHeader = 1 + crypto::kXChaChaNonceSize;
  // The shortest blob that passes is 1 + 24 + 16 = 41 bytes, a header and a bare tag. The size
  // test has to precede blob[0] and the subspans.
  if (key.size() != kInviteKeyBytes || blob.size() < kHeader + 16 || blob[0] != kCardFormat)
    return std::nullopt;
  const std::string_view ad = labels::invite_card_ad;
  // The associated data must be the same label that seal_card uses, or no card opens.
  auto plain = crypto::xchacha20poly1305_decrypt(
      key, blob.subspan(1, crypto::kXChaChaNonceSize), blob.subspan(kHeader),
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(ad.data()), ad.size()));
  if (!plain) return std::nullopt;
  v1::GroupInviteCard card;
  // A blob that decrypts only shows that its writer held the link's key, so the content is still
  // parsed and the group id's length checked.
  if (!card.ParseFromArray(plain->data(), static_cast<int>(plain->size())) ||
      card.group_id().size() != kGroupIdBytes)
    return std::nullopt;
  return card;
}

std::string card_name(std::string_view name) {
  // Trimming comes first, so leading blanks do not use up the character limit.
  return std::string(util::cut_chars(util::trim_white_space(name), kMaxCardNameChars));
}

std::optional<std::string> card_photo(const std::string& jpeg) {
  if (jpeg.size() < kMinCardPhoto || jpeg.size() > kMaxCardPhoto) return std::nullopt;
  // Only the first three bytes are compared, and the size check above guarantees they exist. The
  // casts matter where char is signed: there the byte FF would be -1 and never equal 0xFF.
  if (static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8 ||
      static_cast<unsigned char>(jpeg[2]) != 0xFF)
    return std::nullopt;
  return jpeg;
}

}  // namespace orlind::messenger::groups
