/*
 * Derives keys from an epoch's secret, seals data under them, and hands out membership payloads
 * and earlier keys. For members, wrap_payloads_with runs one X25519 exchange per recipient with a
 * shared ephemeral key, and each exchange yields both the wrap key and the blind. A member repeats
 * the exchange from its own secret, using blinded_user_id to find its wrap and unwrap_payload to
 * open it. HistoryKey links run backwards: the key of one epoch opens the keys of the epoch
 * before. Sealing and opening must build identical info and associated data, or the box does not
 * open.
 */
#include "messenger/pipelines/groups/epoch_keys.h"

#include <sodium.h>

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "group_keys.pb.h"
#include "labels/labels.h"
#include "util/expected.h"

namespace orlind::messenger::group_keys {

namespace {

// The group id goes in without a length prefix, followed by the epoch as eight big-endian bytes.
// Commitments, derivations, blinds and links all rest on this layout.
std::string group_epoch(std::string_view prefix, std::string_view group_id, std::uint64_t epoch) {
  std::string out(prefix);
  out.append(group_id);
  put_u64(out, epoch);
  return out;
}

// Separates two failures: input that is no box keeps its own Malformed error, while a box that
// does not authenticate becomes WrapDoesNotOpen. This also applies to sealed data and history
// links, not just wraps.
Result<crypto::SecretBytes> opened_or(Result<std::optional<crypto::SecretBytes>> r) {
  ORLIND_TRY(r);
  if (!*r) return std::unexpected(key_error(GroupKeyError::Kind::WrapDoesNotOpen));
  return std::move(**r);
}

crypto::Key32 wrap_key(std::string_view shared, std::string_view info) {
  return hkdf32(labels::gek_wrap_label, shared, info);
}

}  // namespace

std::string x25519_public(std::string_view secret) {
  // libsodium reads 32 bytes from the pointer whatever the view's length, so any other size
  // returns an empty string first.
  if (secret.size() != kKeySize) return {};
  std::string out(32, '\0');
  crypto_scalarmult_base(reinterpret_cast<unsigned char*>(out.data()),
                         reinterpret_cast<const unsigned char*>(secret.data()));
  return out;
}

// The epoch key is the HMAC key, so the commitment can be checked only by someone who holds that
// key. Group and epoch are hashed in, so the same key gives another commitment in another epoch.
std::string epoch_commitment(std::string_view key, std::string_view group_id, std::uint64_t epoch) {
  return hmac32(key, {group_epoch(labels::gek_commit_label, group_id, epoch)});
}

Result<EpochKey> EpochKey::from_bytes(std::string_view group_id, std::uint64_t epoch,
                                      std::string_view key, std::string_view commitment) {
  if (key.size() != kKeySize) return std::unexpected(malformed("epoch key"));
  if (!ct_eq(epoch_commitment(key, group_id, epoch), commitment))
    return std::unexpected(key_error(GroupKeyError::Kind::CommitmentMismatch));
  EpochKey out;
  // The dereference relies on the length check above.
  out.key_ = *crypto::Key32::from(crypto::bytes_of(key));
  out.group_id_ = std::string(group_id);
  out.epoch_ = epoch;
  return out;
}

std::string EpochKey::seal_aad() const {
  std::string out(labels::gek_seal_label);
  put_framed(out, labels::sender_key_purpose);
  out.append(group_id_);
  put_u64(out, epoch_);
  return out;
}

std::string EpochKey::seal(std::string_view plaintext) const {
  const auto k = hkdf32(labels::gek_salt, key(), group_epoch(labels::seal_info, group_id_, epoch_));
  // A fresh nonce each time makes two seals of the same plaintext differ. The box is 41 bytes
  // longer than the plaintext.
  return seal_with_nonce(text_of(k), seal_aad(), plaintext, random(kNonceSize));
}

Result<crypto::SecretBytes> EpochKey::open(std::string_view box) const {
  const auto k = hkdf32(labels::gek_salt, key(), group_epoch(labels::seal_info, group_id_, epoch_));
  return opened_or(open_box(text_of(k), seal_aad(), box));
}

// Ties a wrap key to its group, epoch, member and both public keys; a change in any of them gives
// another key. Only the user id needs a length, as the public keys have passed the 32-byte check
// in dh before either caller gets here.
std::string wrap_info(std::string_view group_id, std::uint64_t epoch, std::string_view user_id,
                      std::string_view eph_public, std::string_view recipient_public) {
  std::string out = group_epoch(labels::gek_wrap_label, group_id, epoch);
  put_framed(out, user_id);
  out.append(eph_public);
  out.append(recipient_public);
  return out;
}

// The shared secret is hashed before it keys the HMAC, and the first 16 bytes of the result are
// the blind. The user id plays no part: the blind follows from the exchange, so whoever holds the
// recipient's secret can recompute it.
std::string blind_from_shared(std::string_view shared, std::string_view group_id,
                              std::uint64_t epoch) {
  auto blind_key = crypto::sha256(crypto::bytes_of(shared));
  const std::string_view k(reinterpret_cast<const char*>(blind_key.data()), blind_key.size());
  std::string out =
      hmac32(k, {group_epoch(labels::gek_blind_label, group_id, epoch)}).substr(0, 16);
  sodium_memzero(blind_key.data(), blind_key.size());
  return out;
}

// eph_public must belong to eph_secret. The recipient computes its exchange from eph_public, so a
// mismatched pair gives a wrap that does not open.
Result<v1::GroupKeyWrap> EpochKey::wrap_bytes(std::string_view eph_secret,
                                              std::string_view eph_public,
                                              const WrapRecipient& recipient,
                                              std::string_view payload,
                                              std::string_view nonce) const {
  auto shared = dh(eph_secret, recipient.x25519);
  ORLIND_TRY(shared);
  const auto info = wrap_info(group_id_, epoch_, recipient.user_id, eph_public, recipient.x25519);
  const auto k = wrap_key(text_of(*shared), info);
  v1::GroupKeyWrap out;
  out.set_blinded_user_id(blind_from_shared(text_of(*shared), group_id_, epoch_));
  out.set_wrap(seal_with_nonce(text_of(k), labels::gek_membership_label, payload, nonce));
  return out;
}

Result<std::pair<std::vector<v1::GroupKeyWrap>, std::string>> EpochKey::wrap_payloads_with(
    std::string_view eph_secret,
    const std::vector<std::pair<WrapRecipient, crypto::SecretBytes>>& payloads) const {
  // Sizes are checked before any wrap is made. The limit of 471 plus the box overhead of 41 is
  // 512, the longest wrap that unwrap_payload accepts.
  for (const auto& [recipient, payload] : payloads)
    if (payload.size() > kMaxMemberPayload)
      return std::unexpected(malformed("membership payload too large"));
  if (eph_secret.size() != kKeySize) return std::unexpected(malformed("wrap ephemeral key"));
  const std::string eph_public = x25519_public(eph_secret);
  std::vector<v1::GroupKeyWrap> wraps;
  wraps.reserve(payloads.size());
  for (const auto& [recipient, payload] : payloads) {
    auto w = wrap_bytes(eph_secret, eph_public, recipient, payload.as_text(), random(kNonceSize));
    // One bad recipient key fails the whole batch, so a caller does not get a partial list.
    ORLIND_TRY(w);
    wraps.push_back(std::move(*w));
  }
  // The order of the wraps must not tell the order of the members.
  for (std::size_t i = wraps.size(); i > 1; --i)
    std::swap(wraps[i - 1], wraps[crypto::random_below(static_cast<std::uint32_t>(i))]);
  return std::pair{std::move(wraps), eph_public};
}

Result<std::string> blinded_user_id(std::string_view own_secret, std::string_view eph_public,
                                    std::string_view group_id, std::uint64_t epoch) {
  auto shared = dh(own_secret, eph_public);
  ORLIND_TRY(shared);
  return blind_from_shared(text_of(*shared), group_id, epoch);
}

Result<crypto::SecretBytes> unwrap_payload(std::string_view own_secret,
                                           std::string_view own_user_id, std::string_view group_id,
                                           std::uint64_t epoch, std::string_view eph_public,
                                           std::string_view wrap) {
  // The shortest wrap let through is 41 bytes, an empty payload in its box.
  if (wrap.size() <= 40 || wrap.size() > kMaxWrap) return std::unexpected(malformed("wrap length"));
  auto shared = dh(own_secret, eph_public);
  ORLIND_TRY(shared);
  // The recipient's public key is recomputed from its own secret, so a wrap made for another key
  // derives a different wrap key here.
  const auto info = wrap_info(group_id, epoch, own_user_id, eph_public, x25519_public(own_secret));
  const auto k = wrap_key(text_of(*shared), info);
  return opened_or(open_box(text_of(k), labels::gek_membership_label, wrap));
}

HistoryKey HistoryKey::of(std::string_view group_id, std::uint64_t epoch, std::string_view key) {
  HistoryKey h;
  if (auto k = crypto::Key32::from(crypto::bytes_of(key))) h.key_ = std::move(*k);
  h.group_id_ = std::string(group_id);
  h.epoch_ = epoch;
  return h;
}

std::string HistoryKey::make_link(std::string_view previous_epoch_key,
                                  std::string_view previous_history_key) const {
  const auto k = hkdf32(labels::history_salt, key(),
                        group_epoch(labels::history_link_info, group_id_, epoch_));
  // The epoch key fills bytes 0 to 31 and the history key bytes 32 to 63. The cap of 32 keeps a
  // longer input from running into the other half or past the end.
  crypto::SecretBytes plain(64);
  std::copy_n(previous_epoch_key.begin(), std::min<std::size_t>(32, previous_epoch_key.size()),
              plain.begin());
  std::copy_n(previous_history_key.begin(), std::min<std::size_t>(32, previous_history_key.size()),
              plain.begin() + 32);
  return seal_with_nonce(text_of(k), group_epoch(labels::history_link_label, group_id_, epoch_),
                         plain.as_text(), random(kNonceSize));
}

Result<std::pair<crypto::SecretBytes, crypto::SecretBytes>> HistoryKey::open_link_unchecked(
    std::string_view link) const {
  // Epoch 0 has no predecessor. Stopping here also keeps the unsigned epoch_ - 1 in open_link from
  // wrapping round to the largest value.
  if (epoch_ == 0) return std::unexpected(malformed("no epoch before 0"));
  const auto k = hkdf32(labels::history_salt, key(),
                        group_epoch(labels::history_link_info, group_id_, epoch_));
  auto plain = opened_or(
      open_box(text_of(k), group_epoch(labels::history_link_label, group_id_, epoch_), link));
  ORLIND_TRY(plain);
  if (plain->size() != 64) return std::unexpected(malformed("history link"));
  const auto text = plain->as_text();
  return std::pair{crypto::SecretBytes::from_text(text.substr(0, 32)),
                   crypto::SecretBytes::from_text(text.substr(32))};
}

// A key of epoch 5 yields the keys of epoch 4, and the HistoryKey returned can open epoch 4's link
// in turn, down to epoch 0. Only the epoch key is matched against a commitment; the history key is
// taken from the same authenticated box.
Result<std::pair<EpochKey, HistoryKey>> HistoryKey::open_link(
    std::string_view link, std::string_view previous_commitment) const {
  auto opened = open_link_unchecked(link);
  ORLIND_TRY(opened);
  auto previous =
      EpochKey::from_bytes(group_id_, epoch_ - 1, opened->first.as_text(), previous_commitment);
  ORLIND_TRY(previous);
  return std::pair{std::move(*previous),
                   HistoryKey::of(group_id_, epoch_ - 1, opened->second.as_text())};
}

}  // namespace orlind::messenger::group_keys
