/*
 * Moves the root key from one device to another through mailboxes on the service. The giver opens
 * a ticket and shows a QR code with its public key and a pairing secret; the taker posts its own
 * public key with a MAC made from that secret; the giver checks it, seals the key for the taker
 * and posts the delivery. Both sides must build the MAC, the cipher and the associated data from
 * the same parts in the same order, or the delivery does not open. The giver advances by repeated
 * calls to step, whereas the taker runs in one blocking call.
 */
#include "messenger/features/backup/handoff.h"

#include <algorithm>
#include <thread>

#include "backup_service.pb.h"
#include "crypto/aead.h"
#include "crypto/compare.h"
#include "crypto/hkdf.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "labels/labels.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/detect.h"
#include "messenger/features/backup/vault.h"
#include "proto/codec.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::backup_keys {

// Only someone who has read the QR code knows the pairing secret, so a matching MAC ties the
// taker's public key to that code. Including the ticket and the account tag makes an offer for
// another handoff or account fail.
std::array<std::uint8_t, 32> offer_mac(crypto::ByteView pairing, const Ticket& ticket,
                                       crypto::ByteView taker_public,
                                       const backup::AccountTag& tag) {
  return crypto::hmac_sha256(
      pairing, {crypto::bytes_of(labels::handoff_offer_label), ticket, taker_public, tag});
}

// The 56 bytes are a 32-byte key followed by the 24-byte XChaCha20 nonce. Both the agreed secret
// and the pairing secret go in, so knowing one of them is not enough to derive the cipher. The
// giver's public key comes before the taker's on both sides.
crypto::SecretBytes handoff_cipher(crypto::ByteView pairing, crypto::ByteView shared_secret,
                                   const Ticket& ticket, crypto::ByteView giver_public,
                                   crypto::ByteView taker_public) {
  const crypto::Bytes info = crypto::concat(
      {crypto::bytes_of(labels::handoff_cipher_label), ticket, giver_public, taker_public});
  auto out = crypto::hkdf_sha256(shared_secret, pairing, info, 56);
  return out ? std::move(*out) : crypto::SecretBytes(56);
}

// Gives none for anything but a well-formed code: blanks around it are dropped, then the prefix,
// the unpadded base64url text, the exact size and the version byte must all fit.
std::optional<HandoffQr> read_qr(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.starts_with(kQrPrefix)) return std::nullopt;
  text.remove_prefix(kQrPrefix.size());
  if (text.ends_with('=')) return std::nullopt;
  auto bytes = util::from_base64url(text);
  if (!bytes) return std::nullopt;
  std::optional<HandoffQr> out;
  // The size is tested first, so the version byte and the fixed offsets are within range: version
  // at 0, ticket from 1, giver's public key from 17, pairing secret from 49 to 80.
  if (bytes->size() == kPayloadSize && (*bytes)[0] == 1) {
    out.emplace();
    std::copy_n(bytes->begin() + 1, kTicketSize, out->ticket.begin());
    std::copy_n(bytes->begin() + 17, 32, out->giver_public.begin());
    std::copy_n(bytes->begin() + 49, 32, out->pairing.begin());
  }
  // The decoded bytes contain the pairing secret, so they are wiped whether or not the payload was
  // accepted.
  crypto::wipe(*bytes);
  return out;
}

// Writes the layout read_qr expects; a change in order or length here needs the same change there
// and a new version byte.
std::string qr_text(const Ticket& ticket, crypto::ByteView giver_public, crypto::ByteView pairing) {
  crypto::SecretBytes payload;
  const std::uint8_t version = 1;
  payload.append(crypto::ByteView(&version, 1));
  payload.append(ticket);
  payload.append(giver_public);
  payload.append(pairing);
  return std::string(kQrPrefix) + util::to_base64url(payload.view());
}

}  // namespace orlind::messenger::backup_keys

namespace orlind::messenger::backup_e2e {
namespace {

using backup_client::Client;
using backup_keys::Ticket;

MessengerError invalid(std::string_view text) {
  return MessengerError::invalid(std::string(text));
}

std::string hex_of(const Ticket& t) {
  return util::to_hex(t);
}

bool all_zero(crypto::ByteView b) {
  return crypto::is_all_zero(b);
}

// The ticket's associated data: the ticket, then the account tag.
crypto::Bytes delivery_aad(const Ticket& t, const backup::AccountTag& tag) {
  // Binds the sealed key to this ticket and account: a delivery moved to another ticket fails to
  // decrypt.
  return crypto::concat({t, tag});
}

}  // namespace

// The QR text reads from material, which the last initialiser moves away. Members are initialised
// in the order the class declares them, so qr_ has to stay declared ahead of material_.
HandoffGive::HandoffGive(Client client, std::string id, crypto::SecretBytes secret,
                         std::int64_t expires_at_ms, Ticket ticket, Material material)
    : client_(std::move(client)),
      id_(std::move(id)),
      secret_(std::move(secret)),
      expires_at_ms_(expires_at_ms),
      ticket_(ticket),
      qr_(backup_keys::qr_text(ticket, material.pair.public_key(), material.pairing.view())),
      material_(std::move(material)) {}

std::expected<std::unique_ptr<HandoffGive>, MessengerError> HandoffGive::start_as(
    std::string_view server_url, crypto::ByteView key_bytes, std::string_view token,
    net::DialState* dial_state) {
  // Decoding comes first, so a bad key is refused before a ticket is opened on the service.
  auto key = backup::RootKey::decode(key_bytes);
  if (!key)
    return std::unexpected(
        MessengerError::invalid(InvalidReason::backup_bad_key, "bad backup key"));
  Client client(server_url, dial_state);
  auto answer = client.handoff_post(
      "start", {}, token.empty() ? std::nullopt : std::optional<std::string_view>(token));
  ORLIND_TRY_MAP(backup_client::api, answer);
  auto started = proto::decode<v1::BackupHandoffStarted>(
      answer->body.as_text(), proto::DecodeLimits{.max_bytes = backup_client::kRelayLimit});
  if (!started)
    return std::unexpected(backup_client::api(backup_client::Failure::net(
        "failed to decode Protobuf message: " + started.error().message)));
  const std::string& id = started->id();
  // The id doubles as the ticket, so it must be exactly the ticket's bytes in hex, two digits for
  // each.
  if (id.size() != 2 * backup_keys::kTicketSize || !std::all_of(id.begin(), id.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      }))
    return std::unexpected(invalid(kBadTicket));
  // Lowercase is used only for decoding; later requests carry the id as the service spelled it.
  std::string lower = id;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  auto raw = util::from_hex(lower);
  if (!raw || raw->size() != backup_keys::kTicketSize) return std::unexpected(invalid(kBadTicket));
  Ticket ticket{};
  std::copy(raw->begin(), raw->end(), ticket.begin());

  // Key pair and pairing secret are new for each handoff, so an offer made for an earlier code
  // does not match this one.
  crypto::Key32 secret;
  crypto::random_fill(secret.span());
  auto pair = crypto::X25519KeyPair::from_secret(secret.view());
  if (!pair)
    return std::unexpected(
        MessengerError::invalid(InvalidReason::backup_bad_key, "bad backup key"));
  Material material{.key = std::move(*key), .pair = std::move(*pair), .pairing = {}};
  crypto::random_fill(material.pairing.span());
  // The mailbox secret is copied into wiped storage first, and only then is the decoded message's
  // own text cleared.
  crypto::SecretBytes mailbox = crypto::SecretBytes::from_text(started->secret());
  crypto::wipe(*started->mutable_secret());
  return std::unique_ptr<HandoffGive>(new HandoffGive(std::move(client), id, std::move(mailbox),
                                                      started->expires_at_ms(), ticket,
                                                      std::move(material)));
}

// One round of the giver's side: false means no offer yet and the caller should call again, true
// means the key was handed over. The lock is held during the wait on the service, so a cancel from
// another thread blocks until the round ends.
std::expected<bool, MessengerError> HandoffGive::step(std::uint32_t wait_ms) {
  std::lock_guard lock(mutex_);
  if (stage_ == Stage::given) return true;
  if (stage_ == Stage::failed) return std::unexpected(invalid(kNotGenuine));
  // The material is gone while the stage still says waiting only after a cancel.
  if (!material_) return std::unexpected(MessengerError::closed());
  auto data = client_.handoff_wait(id_, secret_.view(), std::min(wait_ms, backup_keys::kMaxWaitMs));
  ORLIND_TRY_MAP(backup_client::api, data);
  if (!*data) return false;
  const crypto::SecretBytes& offer = **data;
  // An offer is the taker's 32-byte public key followed by a 32-byte MAC. The size is checked
  // before either part is cut out.
  bool genuine = offer.size() == backup_keys::kOfferSize;
  std::optional<crypto::SecretArray<32>> agreed;
  if (genuine) {
    const crypto::ByteView taker_public = offer.view().subspan(0, 32);
    const auto mac = backup_keys::offer_mac(material_->pairing.view(), ticket_, taker_public,
                                            material_->key.tag);
    // The MAC is compared in constant time, and before the public key is used for any key
    // agreement.
    genuine = crypto::constant_time_equal(mac, offer.view().subspan(32, 32));
    if (genuine) {
      auto s = material_->pair.shared_secret(taker_public);
      // X25519 gives an all-zero secret for low-order public keys, whatever the private key is;
      // such a result would be no secret at all.
      genuine = s && !all_zero(s->view());
      if (genuine) agreed = std::move(*s);
    }
  }
  // A single bad offer ends the handoff for good: the key material is dropped and each later step
  // gives the same error, so MACs cannot be tried one after another against one ticket.
  if (!genuine) {
    stage_ = Stage::failed;
    material_.reset();
    return std::unexpected(invalid(kNotGenuine));
  }
  crypto::SecretBytes cipher =
      backup_keys::handoff_cipher(material_->pairing.view(), agreed->view(), ticket_,
                                  material_->pair.public_key(), offer.view().subspan(0, 32));
  crypto::SecretBytes form = material_->key.encode();
  // The nonce is derived rather than random, which is sound only because this key seals a single
  // message: the material behind it is dropped straight after.
  auto sealed =
      crypto::xchacha20poly1305_encrypt(cipher.view().subspan(0, 32), cipher.view().subspan(32, 24),
                                        form.view(), delivery_aad(ticket_, material_->key.tag));
  material_.reset();
  stage_ = Stage::given;
  if (!sealed) return std::unexpected(MessengerError::invalid("the handoff could not be sealed"));
  // A version byte goes in front: the 57-byte key form grows by the 16-byte tag to 73, which makes
  // 74 in all.
  crypto::Bytes delivery{1};
  delivery.insert(delivery.end(), sealed->begin(), sealed->end());
  auto put = client_.handoff_put(id_, secret_.view(), delivery);
  crypto::wipe(delivery);
  ORLIND_TRY_MAP(backup_client::api, put);
  return true;
}

// Does nothing and succeeds once the handoff was given, has failed or was cancelled before. The
// material goes before the request, so even when the service cannot be reached no later step can
// hand out the key.
std::expected<void, MessengerError> HandoffGive::cancel() {
  std::lock_guard lock(mutex_);
  if (stage_ != Stage::waiting || !material_) return {};
  material_.reset();
  ORLIND_TRY_MAP(backup_client::api, client_.handoff_cancel(id_, secret_.view()));
  return {};
}

// Blocks the calling thread until a delivery comes, the deadline passes or a request fails. None
// is a normal outcome, not an error.
std::expected<std::optional<crypto::SecretBytes>, MessengerError> handoff_take(
    Shared& shared, std::string_view text, std::uint32_t sleep_ms) {
  auto qr = backup_keys::read_qr(text);
  if (!qr) return std::unexpected(invalid(kNotAHandoffCode));
  const backup::AccountTag tag = backup::account_tag(shared.config().user_id);
  const crypto::X25519KeyPair mine = crypto::X25519KeyPair::generate();
  const Client client(shared.server_url(), &shared.dial_state());
  const std::string ticket = hex_of(qr->ticket);
  const auto mac = backup_keys::offer_mac(qr->pairing.view(), qr->ticket, mine.public_key(), tag);
  const crypto::Bytes offer = crypto::concat({mine.public_key(), mac});
  // The offer is posted without a mailbox secret, as the taker has none yet; the answer supplies
  // the one needed for reading the delivery.
  auto mailbox = client.handoff_put(ticket, {}, offer);
  ORLIND_TRY_MAP(backup_client::api, mailbox);

  const std::int64_t deadline = backup::wall_now(shared) + backup_keys::kTakeDeadlineMs;
  std::optional<crypto::SecretBytes> delivery;
  while (true) {
    auto data = client.handoff_wait(ticket, mailbox->view(), backup_keys::kMaxWaitMs);
    ORLIND_TRY_MAP(backup_client::api, data);
    if (*data) {
      delivery = std::move(**data);
      break;
    }
    // Checked only after an empty answer, so at least one wait takes place, and a wait begun just
    // before the deadline may end after it.
    if (backup::wall_now(shared) >= deadline) return std::optional<crypto::SecretBytes>{};
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  }
  // Size and version are checked before the sealed part is cut out. From here on, each way the
  // delivery can fail to open gives the same error text.
  if (delivery->size() != backup_keys::kDeliverySize || (*delivery)[0] != 1)
    return std::unexpected(invalid(kDidNotOpen));
  auto agreed = mine.shared_secret(qr->giver_public);
  if (!agreed || all_zero(agreed->view())) return std::unexpected(invalid(kDidNotOpen));
  // The giver's public key goes first here as well, although on this side it is the other party's.
  const crypto::SecretBytes cipher = backup_keys::handoff_cipher(
      qr->pairing.view(), agreed->view(), qr->ticket, qr->giver_public, mine.public_key());
  auto plain =
      crypto::xchacha20poly1305_decrypt(cipher.view().subspan(0, 32), cipher.view().subspan(32, 24),
                                        delivery->view().subspan(1), delivery_aad(qr->ticket, tag));
  if (!plain) return std::unexpected(invalid(kDidNotOpen));
  auto key = backup::RootKey::decode(plain->view());
  // Decryption shows that the sender knew the pairing secret; the tag comparison also makes sure
  // the key itself belongs to this account.
  if (!key || key->tag != tag) return std::unexpected(invalid(kDidNotOpen));

  auto db = shared.db();
  auto named = names_a_generation(client, shared.config().device_token, *db, key->id,
                                  backup::wall_now(shared));
  ORLIND_TRY(named);
  // A key that opened but names no generation gives the same none as a timeout, so the caller
  // cannot tell the two apart.
  if (!*named) return std::optional<crypto::SecretBytes>{};
  return std::optional<crypto::SecretBytes>(key->encode());
}

}  // namespace orlind::messenger::backup_e2e
