#include "account/linking.h"

#include <cstdlib>
#include <algorithm>
#include <vector>
#include <mutex>

#include "crypto/hkdf.h"

namespace orlind::account::linking {

ProvisionCipher provision_cipher_with(std::string_view label,
                                      const crypto::SecretArray<32>& shared_secret,
                                      const std::array<std::uint8_t, 32>& ephemeral_public,
                                      const std::array<std::uint8_t, 32>& device_public,
                                      const std::array<std::uint8_t, 16>& link_id) {
  const crypto::Bytes info = crypto::concat({ephemeral_public, device_public, link_id});
  auto out = crypto::hkdf_sha256(shared_secret.view(), crypto::bytes_of(label), info, 56);
  // 56 bytes under a short info is always within HKDF's range.
  if (!out) std::abort();
  ProvisionCipher cipher;
  std::copy_n(out->begin(), 32, cipher.key.begin());
  std::copy_n(out->begin() + 32, 24, cipher.nonce.begin());
  return cipher;
}

std::string LinkError::message() const {
  switch (kind) {
    case Kind::InvalidQr: return "not a valid link QR code";
    case Kind::Expired: return "the link request expired";
    case Kind::Cancelled: return "linking was cancelled";
    case Kind::InvalidProvision: return "the provision from the phone is invalid";
    case Kind::Api: break;
  }
  return api ? api->text() : std::string();
}

void LinkedAccounts::keep(std::string_view device_token, LinkedAccount account) {
  crypto::SecretBytes token = crypto::SecretBytes::from_text(device_token);
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
  entries_.push_back(Entry{std::move(token), std::move(account)});
}

std::optional<LinkedAccount> LinkedAccounts::take(std::string_view device_token) {
  if (device_token.empty()) return std::nullopt;
  const crypto::SecretBytes token = crypto::SecretBytes::from_text(device_token);
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.token == token; });
  if (it == entries_.end()) return std::nullopt;
  LinkedAccount out = std::move(it->account);
  entries_.erase(it);
  return out;
}

}  // namespace orlind::account::linking
