// Epoch keys of v2 groups: the commitment that ties an epoch key to the signed state, sealing
// under an epoch key, the wraps that carry each member's payload under its account group key
// with a blind only that member can compute, and the history link back to the previous epoch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/secret_bytes.h"
#include "messenger/pipelines/groups/group_keys.h"

namespace orlind::v1 {
class GroupKeyWrap;
}  // namespace orlind::v1

namespace orlind::messenger::group_keys {

inline constexpr std::size_t kMaxMemberPayload = 471;
inline constexpr std::size_t kMaxWrap = 512;

// A member to wrap for: its user id and the X25519 public key of its verified account group key.
struct WrapRecipient {
  std::string user_id;
  std::string x25519;  // 32 bytes
};

std::string epoch_commitment(std::string_view key, std::string_view group_id, std::uint64_t epoch);

class EpochKey {
 public:
  // Accepted only when the bytes match the commitment the state publishes for the epoch.
  static Result<EpochKey> from_bytes(std::string_view group_id, std::uint64_t epoch,
                                     std::string_view key, std::string_view commitment);

  std::string seal(std::string_view plaintext) const;
  std::string seal_aad() const;
  Result<crypto::SecretBytes> open(std::string_view box) const;

  Result<v1::GroupKeyWrap> wrap_bytes(std::string_view eph_secret, std::string_view eph_public,
                                      const WrapRecipient& recipient, std::string_view payload,
                                      std::string_view nonce) const;
  // The wraps in random order, and the ephemeral public key they were made with.
  Result<std::pair<std::vector<v1::GroupKeyWrap>, std::string>> wrap_payloads_with(
      std::string_view eph_secret,
      const std::vector<std::pair<WrapRecipient, crypto::SecretBytes>>& payloads) const;

  std::string_view key() const { return text_of(key_); }
  const std::string& group_id() const { return group_id_; }
  std::uint64_t epoch() const { return epoch_; }

 private:
  crypto::Key32 key_;
  std::string group_id_;
  std::uint64_t epoch_ = 0;
  friend class HistoryKey;
};

class HistoryKey {
 public:
  static HistoryKey of(std::string_view group_id, std::uint64_t epoch, std::string_view key);
  // The previous epoch's keys, the epoch key matched against that epoch's commitment.
  Result<std::pair<EpochKey, HistoryKey>> open_link(std::string_view link,
                                                    std::string_view previous_commitment) const;
  // The previous epoch's two keys as sealed, for a holder that cannot see that epoch's
  // commitment yet: the epoch key must still be matched against it before any use.
  Result<std::pair<crypto::SecretBytes, crypto::SecretBytes>> open_link_unchecked(
      std::string_view link) const;
  // The link that opens with this key: the previous epoch's keys, sealed under it.
  std::string make_link(std::string_view previous_epoch_key,
                        std::string_view previous_history_key) const;

  std::string_view key() const { return text_of(key_); }
  std::uint64_t epoch() const { return epoch_; }

 private:
  crypto::Key32 key_;
  std::string group_id_;
  std::uint64_t epoch_ = 0;
};

std::string wrap_info(std::string_view group_id, std::uint64_t epoch, std::string_view user_id,
                      std::string_view eph_public, std::string_view recipient_public);
std::string blind_from_shared(std::string_view shared, std::string_view group_id,
                              std::uint64_t epoch);
Result<std::string> blinded_user_id(std::string_view own_secret, std::string_view eph_public,
                                    std::string_view group_id, std::uint64_t epoch);
Result<crypto::SecretBytes> unwrap_payload(std::string_view own_secret,
                                           std::string_view own_user_id, std::string_view group_id,
                                           std::uint64_t epoch, std::string_view eph_public,
                                           std::string_view wrap);

// X25519 public key of a 32-byte secret.
std::string x25519_public(std::string_view secret);

}  // namespace orlind::messenger::group_keys
