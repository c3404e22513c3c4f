#pragma once
// The hand-off of the root key from a device that has it to a new device of the same
// account, through a mailbox on the backup service. The giver shows a QR text (version 1,
// the 16-byte ticket, its X25519 public key, a pairing secret); the taker answers with an
// offer (its public key and an HMAC under the pairing secret that covers its account), and
// the giver seals the key for it under a key both derive from their X25519 agreement. The
// service only relays opaque bytes.
//
// A `HandoffGive` is used from several threads: `step` and `cancel` take its lock (a step
// holds it across its wait on the relay); the QR text never changes once made, so it is
// answered without the lock and never waits for a running step.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"
#include "crypto/x25519.h"
#include "messenger/base/messenger_error.h"
#include "messenger/features/backup/client.h"
#include "messenger/records/backup/root_key.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::backup_keys {

inline constexpr std::string_view kQrPrefix = "orlind-handoff:";
inline constexpr std::size_t kTicketSize = 16;
inline constexpr std::size_t kPayloadSize = 81;
inline constexpr std::size_t kOfferSize = 64;
inline constexpr std::size_t kDeliverySize = 74;
inline constexpr std::uint32_t kMaxWaitMs = 25'000;
inline constexpr std::int64_t kTakeDeadlineMs = 180'000;

using Ticket = std::array<std::uint8_t, kTicketSize>;

// HMAC-SHA256 under the pairing secret over the offer label, the ticket, the taker's public
// key and the taker's account tag.
std::array<std::uint8_t, 32> offer_mac(crypto::ByteView pairing, const Ticket& ticket,
                                       crypto::ByteView taker_public,
                                       const backup::AccountTag& tag);
// 32 key bytes then 24 nonce bytes from HKDF-SHA256 (salt the pairing secret, the X25519
// shared secret as key material, info the cipher label, ticket and both public keys).
crypto::SecretBytes handoff_cipher(crypto::ByteView pairing, crypto::ByteView shared_secret,
                                   const Ticket& ticket, crypto::ByteView giver_public,
                                   crypto::ByteView taker_public);

// What a QR text holds; none unless it is one.
struct HandoffQr {
  Ticket ticket{};
  crypto::X25519PublicKey giver_public{};
  crypto::Key32 pairing;
};
std::optional<HandoffQr> read_qr(std::string_view text);
std::string qr_text(const Ticket& ticket, crypto::ByteView giver_public, crypto::ByteView pairing);

}  // namespace orlind::messenger::backup_keys

namespace orlind::messenger::backup_e2e {

inline constexpr std::string_view kBadTicket = "bad handoff ticket";
inline constexpr std::string_view kNotGenuine = "the handoff offer is not genuine";
inline constexpr std::string_view kNotAHandoffCode = "not a handoff code";
inline constexpr std::string_view kDidNotOpen = "the handoff did not open";

class HandoffGive {
 public:
  enum class Stage : std::uint8_t { failed = 0, given = 1, waiting = 2 };

  // Decodes the key ("bad backup key"), starts the mailbox (with the token when not empty)
  // and draws this hand-off's secrets.
  static std::expected<std::unique_ptr<HandoffGive>, MessengerError> start_as(
      std::string_view server_url, crypto::ByteView key, std::string_view token,
      net::DialState* dial_state = nullptr);

  const std::string& qr_text() const { return qr_; }
  // True once the key was sealed for a genuine offer; false while none arrived.
  std::expected<bool, MessengerError> step(std::uint32_t wait_ms);
  std::expected<void, MessengerError> cancel();
  Stage stage() const { return stage_.load(); }

 private:
  struct Material {
    backup::RootKey key;
    crypto::X25519KeyPair pair;
    crypto::Key32 pairing;
  };
  HandoffGive(backup_client::Client client, std::string id, crypto::SecretBytes secret,
              std::int64_t expires_at_ms, backup_keys::Ticket ticket, Material material);

  std::mutex mutex_;
  backup_client::Client client_;
  const std::string id_;
  const crypto::SecretBytes secret_;
  const std::int64_t expires_at_ms_;
  const backup_keys::Ticket ticket_;
  const std::string qr_;
  std::optional<Material> material_;
  std::atomic<Stage> stage_{Stage::waiting};
};

// The taking side: offers, waits (at most three minutes) and answers the key when the
// service still lists a generation sealed under it; none otherwise. `sleep_ms` is the pause
// between empty waits.
std::expected<std::optional<crypto::SecretBytes>, MessengerError> handoff_take(
    Shared& shared, std::string_view qr, std::uint32_t sleep_ms = 200);

}  // namespace orlind::messenger::backup_e2e
