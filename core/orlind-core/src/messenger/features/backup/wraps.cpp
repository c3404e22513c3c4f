/*
 * Seals the root key under a secret, stores the box with the backup service and opens it again
 * later. put_wrap runs seal_box, wrap_record and send_wrap, and only then lists the key id in the
 * backup state; unwrap_with fetches generations and wraps and tries open_box on the fitting ones.
 * A box opens only with the same kind, secret, user id and key id it was sealed with.
 * create_recovery makes a random secret, goes through put_wrap, and answers the secret as text
 * that recovery_secret can read back.
 */
#include "messenger/features/backup/wraps.h"

#include <algorithm>

#include "crypto/aead.h"
#include "crypto/hkdf.h"
#include "crypto/random.h"
#include "labels/labels.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/client.h"
#include "messenger/features/backup/detect.h"
#include "messenger/features/backup/vault.h"
#include "messenger/records/backup/state.h"
#include "proto/codec.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::backup_keys {
namespace {

// A symbol's position is its 5-bit value. The digits 0, 1, 8 and 9 are absent, which leaves
// recovery_secret free to read the first three as letters.
constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// 16 bytes are 128 bits: 25 symbols carry 125 of them, and the 26th carries the last 3 followed by
// two zero bits.
constexpr std::size_t kRecoverySymbols = 26;

std::string_view salt_of(WrapKind kind) {
  return kind == WrapKind::passkey ? labels::backup_passkey_salt : labels::backup_recovery_salt;
}

}  // namespace

// Both seal_box and open_box derive their key here, so a changed salt or info would leave every
// stored box unopenable.
crypto::Key32 wrap_key(WrapKind kind, crypto::ByteView secret) {
  // HKDF over a key in memory fails only on an impossible length.
  auto key = crypto::hkdf_sha256_32(secret, crypto::bytes_of(salt_of(kind)),
                                    crypto::bytes_of(labels::backup_wrap_info));
  return key ? std::move(*key) : crypto::Key32{};
}

crypto::Bytes wrap_aad(WrapKind kind, std::string_view user_id, crypto::ByteView key_id) {
  // This salt heads the data for both kinds; the tail is what tells them apart. Boxes already
  // stored depend on these exact bytes.
  crypto::Bytes out(labels::backup_passkey_salt.begin(), labels::backup_passkey_salt.end());
  const std::size_t n = std::min<std::size_t>(user_id.size(), 65'535);
  // Big-endian: a user id of 300 bytes gives 1, 44. The length fixes where the user id ends and
  // the key id begins.
  out.push_back(static_cast<std::uint8_t>(n >> 8));
  out.push_back(static_cast<std::uint8_t>(n & 0xff));
  out.insert(out.end(), user_id.begin(), user_id.end());
  out.insert(out.end(), key_id.begin(), key_id.end());
  const std::string_view tail =
      kind == WrapKind::passkey ? labels::backup_wrap_passkey : labels::backup_wrap_recovery;
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

crypto::Bytes seal_box(WrapKind kind, crypto::ByteView secret, std::string_view user_id,
                       const backup::RootKey& key) {
  const crypto::Bytes nonce = crypto::random_bytes(crypto::kXChaChaNonceSize);
  const crypto::Key32 k = wrap_key(kind, secret);
  auto sealed = crypto::xchacha20poly1305_encrypt(k.view(), nonce, key.key.view(),
                                                  wrap_aad(kind, user_id, key.id));
  // The layout is 1 version byte, 24 nonce bytes, then 32 key bytes encrypted with a 16-byte tag:
  // 73 in all, which is kBoxSize. The nonce is random, so sealing the same key twice gives
  // different boxes.
  crypto::Bytes box{1};
  box.insert(box.end(), nonce.begin(), nonce.end());
  if (sealed) box.insert(box.end(), sealed->begin(), sealed->end());
  return box;
}

std::optional<backup::RootKey> open_box(WrapKind kind, crypto::ByteView secret,
                                        std::string_view user_id, crypto::ByteView key_id,
                                        crypto::ByteView box) {
  // These sizes must hold before the fixed offsets below are cut from the box and before the ids
  // are compared over the derived id's length.
  if (key_id.size() != backup::kKeyIdSize || box.size() != kBoxSize || box[0] != 1)
    return std::nullopt;
  const crypto::Key32 k = wrap_key(kind, secret);
  auto plain = crypto::xchacha20poly1305_decrypt(k.view(), box.subspan(1, 24), box.subspan(25),
                                                 wrap_aad(kind, user_id, key_id));
  if (!plain || plain->size() != 32) return std::nullopt;
  // The id is computed anew from the opened key, so a box that was sealed with an id not belonging
  // to its key yields none.
  const backup::KeyId derived = backup::key_id_of(plain->view());
  if (!std::equal(derived.begin(), derived.end(), key_id.begin())) return std::nullopt;
  backup::RootKey out;
  std::copy(plain->begin(), plain->end(), out.key.span().begin());
  out.id = derived;
  // The box holds only the key; the account tag is rebuilt from the user id.
  out.tag = backup::account_tag(user_id);
  return out;
}

crypto::SecretBytes recovery_text(crypto::ByteView secret) {
  crypto::SecretBytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t symbols = 0;
  auto put = [&](std::uint32_t v) {
    // The dash goes before a symbol, so none trails: 26 symbols get six dashes, 32 characters in
    // all.
    if (symbols > 0 && symbols % 4 == 0) out.append(crypto::bytes_of("-"));
    const std::uint8_t c = static_cast<std::uint8_t>(kBase32[v & 31]);
    out.append(crypto::ByteView(&c, 1));
    ++symbols;
  };
  for (std::uint8_t b : secret) {
    // Bits already written stay above the new ones and are masked off in `put`. The bytes FF 00
    // give the values 31, 28 and 0, so the text begins "74A", and one bit waits for the next byte.
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      put(acc >> (bits - 5));
      bits -= 5;
    }
  }
  // Left-over bits are moved to the top of a last symbol; a 16-byte secret leaves 3, padded with
  // two zeros that recovery_secret checks.
  if (bits > 0) put(acc << (5 - bits));
  acc = 0;
  return out;
}

std::optional<crypto::SecretBytes> recovery_secret(std::string_view text) {
  crypto::SecretBytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t symbols = 0;
  for (char raw : text) {
    if (raw == '\t' || raw == '\n' || raw == '\r' || raw == ' ' || raw == '-') continue;
    char c = raw;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Runs after the change to upper case and before the lookup. "9" has no replacement and is
    // refused.
    if (c == '0') c = 'O';
    if (c == '1') c = 'I';
    if (c == '8') c = 'B';
    const std::size_t v = kBase32.find(c);
    // Anything else, every byte of a non-ASCII character among them, makes it no key.
    if (v == std::string_view::npos || ++symbols > kRecoverySymbols) return std::nullopt;
    acc = (acc << 5) | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      const std::uint8_t b = static_cast<std::uint8_t>(acc >> (bits - 8));
      out.append(crypto::ByteView(&b, 1));
      bits -= 8;
      // Keeps only the bits not yet written out, so after the last symbol `acc` holds just the
      // padding.
      acc &= (1u << bits) - 1;
    }
  }
  // 26 symbols are 130 bits, two more than 16 bytes need, and those two must be zero. The last
  // symbol can therefore only be one whose value is a multiple of 4, such as "A" or "E", and each
  // secret has a single spelling.
  if (symbols != kRecoverySymbols || acc != 0) return std::nullopt;
  return out;
}

}  // namespace orlind::messenger::backup_keys

namespace orlind::messenger::backup_e2e {
namespace {

using backup_client::Client;
using backup_client::Failure;
using backup_keys::WrapKind;

std::string text_of(crypto::ByteView b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A reference into `s`, so changes to the list are kept once that state is saved.
std::vector<std::string>& wrapped_list(backup::Persisted& s, WrapKind kind) {
  return kind == WrapKind::passkey ? s.holders.passkey : s.holders.recovery;
}

std::expected<void, MessengerError> send_wrap(const Client& client, std::string_view token,
                                              std::string method, const v1::BackupWrap& wrap,
                                              bool not_found_ok) {
  auto answer = client.send({.method = std::move(method),
                             .suffix = "/wrap",
                             .token = std::string(token),
                             .body = wrap.SerializeAsString(),
                             .content_type = "application/x-protobuf"});
  ORLIND_TRY_MAP(backup_client::api, answer);
  const auto status = static_cast<std::uint16_t>(answer->status());
  // delete_wrap accepts 404, so a wrap the service no longer has does not stop the local cleanup.
  if (status == 200 || status == 204 || (not_found_ok && status == 404)) return {};
  return std::unexpected(backup_client::api(Client::fail(status, *answer)));
}

// The account's wraps; an empty list when the service holds none (404).
std::expected<v1::BackupWraps, MessengerError> fetch_wraps(const Client& client,
                                                           std::string_view token) {
  auto answer = client.send({.method = "GET", .suffix = "/wrap", .token = std::string(token)});
  ORLIND_TRY_MAP(backup_client::api, answer);
  const auto status = static_cast<std::uint16_t>(answer->status());
  if (status == 404) return v1::BackupWraps{};
  if (status != 200) return std::unexpected(backup_client::api(Client::fail(status, *answer)));
  auto body = Client::body(*answer, backup_keys::kWrapsLimit);
  ORLIND_TRY_MAP(backup_client::api, body);
  auto wraps = proto::decode<v1::BackupWraps>(
      *body, proto::DecodeLimits{.max_bytes = backup_keys::kWrapsLimit});
  if (!wraps)
    return std::unexpected(backup_client::api(
        Failure::net("failed to decode Protobuf message: " + wraps.error().message)));
  return std::move(*wraps);
}

}  // namespace

v1::BackupWrap wrap_record(WrapKind kind, crypto::ByteView credential_id, crypto::ByteView key_id,
                           crypto::ByteView box) {
  v1::BackupWrap w;
  // The wire numbers are 1 for passkey and 2 for recovery, leaving out 0, the protobuf default;
  // unwrap_with matches with the same offset.
  w.set_kind(static_cast<int>(kind) + 1);
  w.set_credential_id(text_of(credential_id));
  w.set_key_id(text_of(key_id));
  w.set_box(text_of(box));
  return w;
}

std::expected<void, MessengerError> put_wrap(Shared& shared, WrapKind kind, crypto::ByteView secret,
                                             crypto::ByteView credential_id,
                                             const backup::RootKey& key) {
  const std::string& user = shared.config().user_id;
  const crypto::Bytes box = backup_keys::seal_box(kind, secret, user, key);
  const v1::BackupWrap wrap = wrap_record(kind, credential_id, key.id, box);
  const Client client(shared.server_url(), &shared.dial_state());
  // Sent before anything is recorded, so a refused wrap is never listed as a place that keeps the
  // key.
  if (auto sent = send_wrap(client, shared.config().device_token, "PUT", wrap, false); !sent)
    return sent;
  auto db = shared.db();
  auto state = backup::load(*db);
  ORLIND_TRY(state);
  auto& list = wrapped_list(*state, kind);
  const std::string k = util::to_base64(key.id);
  // A key wrapped again, for instance under a second passkey, is listed once and needs no save.
  if (std::find(list.begin(), list.end(), k) != list.end()) return {};
  list.push_back(k);
  return backup::save(*db, *state);
}

std::expected<std::optional<crypto::SecretBytes>, MessengerError> unwrap_with(
    Shared& shared, WrapKind kind, crypto::ByteView secret, crypto::ByteView credential_id) {
  const std::string& user = shared.config().user_id;
  const std::string& token = shared.config().device_token;
  const Client client(shared.server_url(), &shared.dial_state());
  auto info = client.info(token);
  ORLIND_TRY_MAP(backup_client::api, info);
  {
    // The block ends the hold on the store handle before the next request.
    auto db = shared.db();
    ORLIND_TRY(note_remote(*db, info->generations(), backup::wall_now(shared)));
  }
  auto wraps = fetch_wraps(client, token);
  ORLIND_TRY(wraps);

  std::vector<std::string> order;  // the generations' key ids, in the service's order
  for (const auto& g : info->generations()) order.push_back(g.key_id());
  // A wrap's rank is the place of its key id among the generations. With generations K2, K1, wraps
  // for K1, K3 and K2 rank 1, 2 and 0; the 2 equals the list's size and marks a key no generation
  // uses.
  auto rank = [&](const v1::BackupWrap& w) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), w.key_id()) -
                                    order.begin());
  };
  std::vector<const v1::BackupWrap*> fitting;
  const std::string cred = text_of(credential_id);
  for (const auto& w : wraps->wraps())
    if (w.kind() == static_cast<int>(kind) + 1 && w.credential_id() == cred) fitting.push_back(&w);
  // Stable, so several wraps of one generation stay in the order the service gave.
  std::stable_sort(fitting.begin(), fitting.end(),
                   [&](auto* a, auto* b) { return rank(*a) < rank(*b); });
  std::optional<crypto::SecretBytes> out;
  for (const v1::BackupWrap* w : fitting) {
    if (w->key_id().size() != backup::kKeyIdSize || rank(*w) == order.size()) continue;
    auto key = backup_keys::open_box(kind, secret, user, crypto::bytes_of(w->key_id()),
                                     crypto::bytes_of(w->box()));
    // A box that does not open is passed over, not reported; when none opens the caller gets an
    // empty result, not an error.
    if (!key) continue;
    out = key->encode();
    break;
  }
  return out;
}

std::expected<void, MessengerError> delete_wrap(Shared& shared, crypto::ByteView credential_id) {
  const std::string& user = shared.config().user_id;
  std::optional<backup::RootKey> key;
  {
    auto db = shared.db();
    auto kept = remembered(*db, user);
    ORLIND_TRY(kept);
    if (!*kept) return {};
    // Taken out of the block so that the request below runs without the store handle.
    key = std::move(*kept);
  }
  // The credential id alone picks the kind: empty means the recovery wrap.
  const WrapKind kind = credential_id.empty() ? WrapKind::recovery : WrapKind::passkey;
  const Client client(shared.server_url(), &shared.dial_state());
  if (auto sent = send_wrap(client, shared.config().device_token, "DELETE",
                            wrap_record(kind, credential_id, key->id, {}), true);
      !sent)
    return sent;
  // The state is loaded only after the request, so changes saved while it ran are not overwritten.
  auto db = shared.db();
  auto state = backup::load(*db);
  ORLIND_TRY(state);
  std::erase(wrapped_list(*state, kind), util::to_base64(key->id));
  // The stored secret goes only once the service has confirmed the deletion; a failed request
  // leaves it in place.
  if (kind == WrapKind::recovery) {
    ORLIND_TRY_MAP(MessengerError::from, db->delete_meta(kRecoveryKey));
  }
  return backup::save(*db, *state);
}

std::expected<crypto::SecretBytes, MessengerError> create_recovery(Shared& shared,
                                                                   const backup::RootKey& key) {
  crypto::SecretBytes secret(backup_keys::kRecoverySecretSize);
  crypto::random_fill(secret.span());
  // Comes before the secret is stored, so a failed upload does not replace a recovery secret kept
  // earlier. The empty credential id is what delete_wrap later sends for this kind.
  ORLIND_TRY(put_wrap(shared, WrapKind::recovery, secret.view(), {}, key));
  {
    auto db = shared.db();
    ORLIND_TRY_MAP(MessengerError::from, db->set_meta(kRecoveryKey, secret.view()));
  }
  return backup_keys::recovery_text(secret.view());
}

}  // namespace orlind::messenger::backup_e2e
