/*
 * Builds the sealed invite card from a group's state, and the link that carries its key. card_blob
 * fills the card and has seal_card encrypt it, repeating with less content until the result fits
 * kMaxSealedCard. invite_link puts the key after "#", the part of a URL that HTTP clients do not
 * send to the server.
 */
#include "messenger/pipelines/groups/invite_cards.h"

#include "cards.pb.h"
#include "crypto/aead.h"
#include "crypto/random.h"
#include "crypto/secret_bytes.h"
#include "labels/labels.h"
#include "legacy_groups.pb.h"
#include "util/encoding.h"

namespace orlind::messenger::groups {

namespace {

crypto::ByteView view_of(std::string_view v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size()};
}

}  // namespace

crypto::Bytes seal_card(crypto::ByteView key, const v1::GroupInviteCard& card) {
  const crypto::Bytes nonce = crypto::random_bytes(crypto::kXChaChaNonceSize);
  const std::string plain = card.SerializeAsString();
  auto sealed = crypto::xchacha20poly1305_encrypt(key, nonce, view_of(plain),
                                                  view_of(labels::invite_card_ad));
  // A failed encryption becomes an empty result, which card_blob counts as not fitting.
  if (!sealed) return {};
  crypto::Bytes out;
  // A 100-byte encoded card gives 1 + 24 + 100 + 16 = 141 bytes, so the limit of 8192 leaves 8151
  // for the card itself.
  out.reserve(1 + nonce.size() + sealed->size());
  out.push_back(kCardFormat);
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  return out;
}

std::optional<crypto::Bytes> card_blob(const v1::GroupState& state) {
  if (state.invite_key().size() != 32) return std::nullopt;
  const crypto::SecretBytes key(view_of(state.invite_key()));
  v1::GroupInviteCard card;
  card.set_group_id(state.group_id());
  card.set_name(state.name());
  card.set_avatar_jpeg(state.avatar_jpeg());
  card.set_member_count(static_cast<std::uint32_t>(state.members_size()));
  // Only roles 1 and 2 are listed; a member admitted by link has role 0 and appears only in the
  // count.
  for (const auto& m : state.members())
    if (m.role() == 1 || m.role() == 2) card.add_admin_user_ids(m.user_id());
  auto fits = [](const crypto::Bytes& b) { return !b.empty() && b.size() <= kMaxSealedCard; };
  auto sealed = seal_card(key.view(), card);
  if (fits(sealed)) return sealed;
  card.clear_avatar_jpeg();
  sealed = seal_card(key.view(), card);
  if (fits(sealed)) return sealed;
  // Admins go from the end of the list, so the earliest in member order stays. With three, the
  // loop tries two, then one, then gives up.
  while (card.admin_user_ids_size() > 1) {
    card.mutable_admin_user_ids()->RemoveLast();
    sealed = seal_card(key.view(), card);
    if (fits(sealed)) return sealed;
  }
  return std::nullopt;
}

std::string invite_link(std::string_view web_domain, std::string_view invite_id,
                        crypto::ByteView invite_key) {
  std::string out = "https://";
  out += web_domain;
  out += "/j/";
  out += invite_id;
  out += '#';
  out += util::to_base64url(invite_key);
  return out;
}

}  // namespace orlind::messenger::groups
