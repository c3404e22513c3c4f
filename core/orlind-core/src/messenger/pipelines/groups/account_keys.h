// Account group keys (one X25519 key per account, shared by its devices), the rotation
// requests that tell a group the key moved on, and the binding bytes that tie a sender
// session to a device, an epoch and a certificate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/ed25519.h"
#include "crypto/secret_bytes.h"
#include "messenger/pipelines/groups/group_keys.h"

namespace orlind::v1 {
class AccountGroupKey;
class GroupCert;
class GroupRotationRequest;
class GroupSenderKey;
}  // namespace orlind::v1

namespace orlind::messenger::group_keys {

// Signs bytes with this device's Ed25519 identity key.
using DeviceSigner = std::function<crypto::Ed25519Signature(crypto::ByteView)>;

inline constexpr std::int64_t kRotationWindowMs = 86'400'000;

std::string agk_signing_bytes(std::string_view user_id, std::uint32_t serial,
                              std::string_view x25519_public);

class AccountGroupSecret {
 public:
  static Result<AccountGroupSecret> import(std::string_view stored, std::uint32_t serial);
  static AccountGroupSecret generate(std::uint32_t serial);

  v1::AccountGroupKey publish(std::string_view user_id, std::uint32_t device_id,
                              const DeviceSigner& sign, std::string_view device_ed25519) const;
  // The secret for another device of the account, only when that device is the bound one.
  std::optional<std::pair<crypto::Key32, std::uint32_t>> share_if_bound(
      std::string_view device_key, std::string_view bound_key) const;

  std::string_view secret() const { return text_of(secret_); }
  std::uint32_t serial() const { return serial_; }

 private:
  crypto::Key32 secret_;
  std::uint32_t serial_ = 0;
};

std::string rotation_signing_bytes(std::string_view group_id, std::uint32_t serial,
                                   std::string_view user_id, std::int64_t at_ms);
v1::GroupRotationRequest rotation_request(std::string_view group_id, std::uint32_t new_serial,
                                          std::string_view user_id, std::int64_t at_ms,
                                          std::string_view device_ed25519,
                                          const DeviceSigner& sign);
// The new serial, once the request is the expected user's, recent, signed and from a device
// the caller trusts for that user.
Result<std::uint32_t> verify_rotation_request(const v1::GroupRotationRequest& request,
                                              std::string_view expected_user_id,
                                              std::int64_t now_ms, bool device_trusted);

std::string cert_hash(const v1::GroupCert& cert);

struct Binding {
  std::uint8_t kind = 0;  // 0 a device announcement, 1 a channel announcement
  std::string group_id;
  std::uint64_t epoch = 0;
  std::string session_id;
  std::string megolm_signing_key;
  std::string sender_user_id;
  std::uint32_t sender_device_id = 0;
  std::string device_ed25519;
  std::string cert_hash;
  std::uint64_t state_version = 0;

  std::string bytes() const;
};

std::string device_binding(const v1::GroupSenderKey& announcement);
std::string csk_signed_bytes(const v1::GroupSenderKey& announcement);

}  // namespace orlind::messenger::group_keys
