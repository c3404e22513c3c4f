#include "crypto/olm/account.h"

#include <algorithm>

#include "util/expected.h"

namespace orlind::crypto::olm {

namespace {
using namespace olm_detail;
using K = OlmError::Kind;
}  // namespace

std::string OneTimeKey::key_id_text() const {
  const std::uint8_t be[4] = {static_cast<std::uint8_t>(key_id >> 24),
                              static_cast<std::uint8_t>(key_id >> 16),
                              static_cast<std::uint8_t>(key_id >> 8),
                              static_cast<std::uint8_t>(key_id)};
  return base64_unpadded(be);
}

Account Account::create() {
  return Account(Ed25519KeyPair::generate(), Curve25519KeyPair::generate());
}

Ed25519Signature Account::sign(std::span<const std::uint8_t> message) const {
  return ed25519_.sign(message);
}

void Account::generate_one_time_keys(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    one_time_keys_.push_back({next_key_id_++, Curve25519KeyPair::generate(), false});
  }
  if (one_time_keys_.size() > kMaxOneTimeKeys) {
    one_time_keys_.erase(one_time_keys_.begin(),
                         one_time_keys_.begin() + (one_time_keys_.size() - kMaxOneTimeKeys));
  }
}

std::vector<OneTimeKey> Account::one_time_keys() const {
  std::vector<OneTimeKey> out;
  for (const auto& k : one_time_keys_) out.push_back({k.key_id, k.pair.public_key(), false});
  return out;
}

std::vector<OneTimeKey> Account::unpublished_one_time_keys() const {
  std::vector<OneTimeKey> out;
  for (const auto& k : one_time_keys_) {
    if (!k.published) out.push_back({k.key_id, k.pair.public_key(), false});
  }
  return out;
}

OneTimeKey Account::generate_fallback_key() {
  if (fallback_) previous_fallback_ = std::move(fallback_);
  fallback_ = HeldKey{next_key_id_++, Curve25519KeyPair::generate(), false};
  return {fallback_->key_id, fallback_->pair.public_key(), true};
}

std::optional<OneTimeKey> Account::fallback_key() const {
  if (!fallback_) return std::nullopt;
  return OneTimeKey{fallback_->key_id, fallback_->pair.public_key(), true};
}

std::optional<OneTimeKey> Account::unpublished_fallback_key() const {
  if (!fallback_ || fallback_->published) return std::nullopt;
  return fallback_key();
}

bool Account::forget_old_fallback_key() {
  bool had = previous_fallback_.has_value();
  previous_fallback_.reset();
  return had;
}

void Account::mark_keys_as_published() {
  for (auto& k : one_time_keys_) k.published = true;
  if (fallback_) fallback_->published = true;
}

std::expected<Session, OlmError> Account::create_outbound_session(
    const Curve25519PublicKey& their_identity_key,
    const Curve25519PublicKey& their_one_time_key) const {
  return Session::outbound(identity_, their_identity_key, their_one_time_key);
}

std::expected<Account::Inbound, OlmError> Account::create_inbound_session(
    const Curve25519PublicKey& their_identity_key, std::span<const std::uint8_t> pre_key_message) {
  auto pre = PreKeyMessage::decode(pre_key_message);
  ORLIND_TRY(pre);
  return create_inbound_session(their_identity_key, *pre);
}

std::expected<Account::Inbound, OlmError> Account::create_inbound_session(
    const Curve25519PublicKey& their_identity_key, const PreKeyMessage& pre) {
  if (pre.keys.identity_key != their_identity_key) {
    return std::unexpected(OlmError::make(K::IdentityMismatch, "message is from another identity key"));
  }
  const Curve25519PublicKey& wanted = pre.keys.one_time_key;
  auto otk = std::find_if(one_time_keys_.begin(), one_time_keys_.end(),
                          [&](const HeldKey& k) { return k.pair.public_key() == wanted; });
  const HeldKey* key = nullptr;
  if (otk != one_time_keys_.end()) {
    key = &*otk;
  } else if (fallback_ && fallback_->pair.public_key() == wanted) {
    key = &*fallback_;
  } else if (previous_fallback_ && previous_fallback_->pair.public_key() == wanted) {
    key = &*previous_fallback_;
  }
  if (!key) return std::unexpected(OlmError::make(K::UnknownOneTimeKey, "message names an unknown one-time key"));

  auto session = Session::inbound(identity_, key->pair, pre);
  ORLIND_TRY(session);
  auto plaintext = session->decrypt(pre);
  ORLIND_TRY(plaintext);
  if (otk != one_time_keys_.end()) one_time_keys_.erase(otk);
  return Inbound{std::move(*session), std::move(*plaintext)};
}

}  // namespace orlind::crypto::olm
