#include "proto/invite_card.h"

#include "cards.pb.h"
#include "crypto/aead.h"
#include "crypto/random.h"
#include "labels/labels.h"
#include "proto/card_rules.h"
#include "proto/codec.h"

namespace orlind::proto {
namespace {

constexpr std::uint8_t kFormat = 1;
constexpr std::size_t kOverhead = 1 + crypto::kXChaChaNonceSize + crypto::kAeadTagSize;

std::size_t sealed_size(const v1::GroupInviteCard& card) {
  return kOverhead + card.ByteSizeLong();
}

std::unexpected<ProtoError> broken() {
  return std::unexpected(ProtoError{ProtoErrorKind::Malformed, std::string(kInviteBroken)});
}

}  // namespace

std::expected<std::string, ProtoError> seal_invite_card(v1::GroupInviteCard card,
                                                        std::string_view invite_key) {
  if (sealed_size(card) > kMaxSealedInviteCard) card.clear_avatar_jpeg();
  while (sealed_size(card) > kMaxSealedInviteCard && card.admin_user_ids_size() > 1) {
    card.mutable_admin_user_ids()->RemoveLast();
  }
  if (sealed_size(card) > kMaxSealedInviteCard) {
    return std::unexpected(refused(std::string(kInviteCardDoesNotFit)));
  }
  const auto nonce = crypto::random_array<crypto::kXChaChaNonceSize>();
  const std::string plain = encode(card);
  auto sealed = crypto::xchacha20poly1305_encrypt(
      crypto::bytes_of(invite_key), nonce, crypto::bytes_of(plain),
      crypto::bytes_of(labels::invite_card_ad));
  if (!sealed) return std::unexpected(refused(sealed.error().message));
  std::string out;
  out.reserve(kOverhead + plain.size());
  out.push_back(static_cast<char>(kFormat));
  out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  out.append(reinterpret_cast<const char*>(sealed->data()), sealed->size());
  return out;
}

std::expected<v1::GroupInviteCard, ProtoError> open_invite_card(std::string_view sealed,
                                                                std::string_view invite_key) {
  if (sealed.size() < kOverhead || static_cast<std::uint8_t>(sealed[0]) != kFormat) {
    return broken();
  }
  const std::string_view nonce = sealed.substr(1, crypto::kXChaChaNonceSize);
  const std::string_view body = sealed.substr(1 + crypto::kXChaChaNonceSize);
  auto plain = crypto::xchacha20poly1305_decrypt(crypto::bytes_of(invite_key),
                                                 crypto::bytes_of(nonce), crypto::bytes_of(body),
                                                 crypto::bytes_of(labels::invite_card_ad));
  if (!plain) return broken();
  auto card = decode<v1::GroupInviteCard>(plain->as_text());
  if (!card || !check_invite_card(*card)) return broken();
  return std::move(*card);
}

}  // namespace orlind::proto
