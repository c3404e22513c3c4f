// The pieces of device linking that outlive one call: the provision cipher, the link error,
// and the table that holds a linked device's account until its messenger opens.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/api_error.h"
#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "own_devices.pb.h"

namespace orlind::account::linking {

struct ProvisionCipher {
  crypto::Key32 key;
  crypto::SecretArray<24> nonce;
};

// HKDF-SHA256 with the label as salt, the X25519 shared secret as key material and the two
// public keys and the link id, in that order, as info: 32 key bytes, then 24 nonce bytes of
// XChaCha20-Poly1305.
ProvisionCipher provision_cipher_with(std::string_view label,
                                      const crypto::SecretArray<32>& shared_secret,
                                      const std::array<std::uint8_t, 32>& ephemeral_public,
                                      const std::array<std::uint8_t, 32>& device_public,
                                      const std::array<std::uint8_t, 16>& link_id);

struct LinkError {
  enum class Kind { InvalidQr, Expired, Cancelled, InvalidProvision, Api };
  Kind kind = Kind::InvalidProvision;
  std::optional<accounts::ApiError> api;  // with Api

  static LinkError of(Kind kind) { return {kind, std::nullopt}; }
  static LinkError from(accounts::ApiError error) { return {Kind::Api, std::move(error)}; }

  // "not a valid link QR code", ..., or the service error's own text.
  std::string message() const;
};

// What the link flow leaves for the messenger of the new device.
struct LinkedAccount {
  crypto::SecretBytes pickle;                // the new device's account pickle
  std::optional<v1::OwnDevices> own_devices;  // from the provision
  crypto::SecretBytes backup_key;            // from the provision; may be empty
  crypto::SecretBytes history;               // the provision's history offer, encoded; may be empty
};

// The linked accounts waiting for their messenger, by device token: kept by the caller that
// runs link sessions and opens messengers, which hands it to both. Safe from any thread.
class LinkedAccounts {
 public:
  // Holds the entry under the device token until the messenger with that token opens,
  // replacing an earlier entry of the same token.
  void keep(std::string_view device_token, LinkedAccount account);
  // Removes and returns the entry of the token; an empty token finds nothing.
  std::optional<LinkedAccount> take(std::string_view device_token);

 private:
  struct Entry {
    crypto::SecretBytes token;  // a secret too: wiped when the entry goes
    LinkedAccount account;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;  // a handful at most: one per link in progress
};

}  // namespace orlind::account::linking
