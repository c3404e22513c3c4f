/*
 * Passes root keys between an account's devices, using the outbox for sending and store meta for
 * what was received. An incoming key is decoded, matched to the account and put in the held list,
 * while a separate call queues its confirmation. Confirmations from other devices are recorded in
 * the backup state, where they decide who still needs a share. The functions that take a store
 * read, change and write back without a lock, so the handle must stay held across the whole call.
 */
#include "messenger/records/backup/shares.h"

#include <algorithm>

#include "backup_content.pb.h"
#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/records/backup/own_key.h"
#include "messenger/records/backup/state.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::backup_e2e {
namespace {

std::string b64(crypto::ByteView bytes) {
  return util::to_base64(bytes);
}

// Needed besides decode, which accepts a well-formed key of any account.
bool ours(const backup::RootKey& key, std::string_view user_id) {
  return key.tag == backup::account_tag(user_id);
}

// The key a record holds, when its text decodes to a root key; the decoded bytes are wiped.
std::optional<backup::RootKey> key_of(const Held& h) {
  auto bytes = util::from_base64(h.vault);
  if (!bytes) return std::nullopt;
  auto key = backup::RootKey::decode(*bytes);
  crypto::wipe(*bytes);
  return key;
}

// An empty own_keys is passed for confirmations and for shares meant for all the other devices;
// only queue_share_for names particular ones.
std::expected<void, MessengerError> insert(store::Store& store, std::string_view user_id,
                                           const v1::Content& body,
                                           std::vector<crypto::Bytes> own_keys = {}) {
  auto item = outbound::outbox_item(std::string(user_id), body, false, false);
  item.own_keys = std::move(own_keys);
  ORLIND_TRY_MAP(MessengerError::from, store::outbox(store).insert(std::nullopt, item, false));
  return {};
}

// The key's share as an outbox row; the content's copy of the key is wiped either way.
std::expected<void, MessengerError> insert_share(store::Store& store, std::string_view user_id,
                                                 const backup::RootKey& key,
                                                 std::vector<crypto::Bytes> own_keys) {
  v1::Content body;
  {
    // The inner scope ends the encoded form's life as soon as the message has its own copy.
    crypto::SecretBytes form = key.encode();
    body.mutable_backup_key_share()->set_vault(std::string(form.as_text()));
  }
  // The result is kept instead of being returned at once, because an early return on a failed
  // insert would skip the wipe.
  auto r = insert(store, user_id, body, std::move(own_keys));
  crypto::wipe(*body.mutable_backup_key_share()->mutable_vault());
  return r;
}

}  // namespace

std::optional<std::vector<Held>> read_held(std::string_view json) {
  auto list = json::from_json<std::vector<Held>>(json);
  if (!list) return std::nullopt;
  return std::move(*list);
}

std::expected<std::vector<Held>, MessengerError> load_held(store::Store& store) {
  auto stored = store.meta(kHeldKey);
  ORLIND_TRY_MAP(MessengerError::from, stored);
  if (!*stored) return std::vector<Held>{};
  auto& bytes = **stored;
  auto list =
      read_held(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Wiping has to wait until the list is parsed, as the parser reads straight from these bytes.
  // Text that does not parse gives an empty list, so the next take_share replaces it.
  crypto::wipe(bytes);
  return list ? std::move(*list) : std::vector<Held>{};
}

std::expected<std::optional<backup::KeyId>, MessengerError> take_share(store::Store& store,
                                                                       std::string_view user_id,
                                                                       crypto::ByteView key,
                                                                       crypto::ByteView from,
                                                                       std::int64_t at_ms) {
  auto root = backup::RootKey::decode(key);
  if (!root || !ours(*root, user_id)) return std::optional<backup::KeyId>{};
  auto list = load_held(store);
  ORLIND_TRY(list);
  // Drops unreadable records and any earlier copy of the same key. A share that arrives again thus
  // moves to the end with its new sender and time, and does not take up a second slot.
  std::erase_if(*list, [&](const Held& h) {
    auto k = key_of(h);
    return !k || k->id == root->id;
  });
  const crypto::SecretBytes form = root->encode();
  // With room for two, holding A and B and taking C leaves B and C, while taking A again leaves B
  // and A.
  list->emplace_back(b64(form.view()), b64(from), at_ms);
  while (list->size() > kMaxHeld) list->erase(list->begin());
  // Texts and integers only: writing cannot fail.
  std::string text = json::to_json(*list).value_or(std::string("[]"));
  auto written = store.set_meta(
      kHeldKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Comes before the error check so that the key text is wiped after a failed write too.
  crypto::wipe(text);
  ORLIND_TRY_MAP(MessengerError::from, written);
  return std::optional<backup::KeyId>(root->id);
}

std::expected<std::optional<backup::KeyId>, MessengerError> take_provision_key(
    store::Store& store, std::string_view user_id, crypto::ByteView key, std::int64_t at_ms) {
  if (key.empty()) return std::optional<backup::KeyId>{};
  return take_share(store, user_id, key, {}, at_ms);
}

std::vector<backup::RootKey> held_keys(const std::vector<Held>& held, std::string_view user_id) {
  std::vector<backup::RootKey> out;
  for (const Held& h : held) {
    auto k = key_of(h);
    // load_held returns records without looking at the account, so the tag is checked here for
    // each one.
    if (k && ours(*k, user_id)) out.push_back(std::move(*k));
  }
  return out;
}

std::expected<void, MessengerError> queue_share(Shared& shared, const backup::RootKey& key) {
  auto db = shared.db();
  return insert_share(*db, shared.config().user_id, key, {});
}

std::expected<bool, MessengerError> queue_share_for(store::Store& store, std::string_view user_id,
                                                    const std::vector<crypto::Bytes>& devices) {
  auto key = remembered(store, user_id);
  ORLIND_TRY(key);
  if (!*key || devices.empty()) return false;
  auto state = backup::load(store);
  ORLIND_TRY(state);
  const std::string id = b64((*key)->id);
  std::vector<crypto::Bytes> missing;
  for (const auto& d : devices) {
    const Ack pair{id, b64(d)};
    // Confirmations are matched on key id and device together, so one given for an earlier key
    // does not count for the current key. For devices X, Y, X, where X has confirmed this key,
    // only Y is left, and only once.
    const auto& acks = state->holders.acks;
    if (!d.empty() && std::find(acks.begin(), acks.end(), pair) == acks.end() &&
        std::find(missing.begin(), missing.end(), d) == missing.end())
      missing.push_back(d);
  }
  // An empty list must not go on to insert_share, where it would stand for a share that names no
  // particular device.
  if (missing.empty()) return false;
  ORLIND_TRY(insert_share(store, user_id, **key, std::move(missing)));
  return true;
}

std::expected<void, MessengerError> queue_held(store::Store& store, std::string_view user_id,
                                               const backup::KeyId& key_id) {
  v1::Content body;
  // The id travels as its raw 8 bytes, the form note_held expects, and becomes base64 only in the
  // backup state.
  body.mutable_backup_key_held()->set_key_id(
      std::string(reinterpret_cast<const char*>(key_id.data()), key_id.size()));
  return insert(store, user_id, body);
}

std::expected<void, MessengerError> note_held(store::Store& store, crypto::ByteView key_id,
                                              crypto::ByteView device) {
  if (key_id.size() != backup::kKeyIdSize) return {};
  Ack pair{b64(key_id), b64(device)};
  auto state = backup::load(store);
  ORLIND_TRY(state);
  auto& acks = state->holders.acks;
  // A repeated confirmation costs no write and keeps its old place in the list, so it does not
  // count as newer.
  if (std::find(acks.begin(), acks.end(), pair) != acks.end()) return {};
  acks.push_back(std::move(pair));
  // The seventeenth entry pushes out the oldest. A device whose entry is gone counts as
  // unconfirmed again, and queue_share_for will then include it.
  if (acks.size() > kMaxAcks) acks.erase(acks.begin(), acks.end() - kMaxAcks);
  return backup::save(store, *state);
}

void add_proof(backup::Persisted& record, const backup::RootKey& superseded) {
  crypto::SecretBytes proof = superseded.delete_proof();
  std::string p = b64(proof.view());
  auto& pending = record.pending_proofs;
  // The proof depends on the key alone, so superseding the same key twice adds a single entry.
  if (std::find(pending.begin(), pending.end(), p) == pending.end()) pending.push_back(p);
  // The earliest proofs stay: the list is never shifted to make room.
  if (pending.size() > kMaxProofs) pending.resize(kMaxProofs);
  crypto::wipe(p);
}

std::vector<crypto::SecretBytes> proofs(const std::vector<std::string>& entries) {
  std::vector<crypto::SecretBytes> out;
  for (const auto& e : entries) {
    auto bytes = util::from_base64(e);
    // Entries that do not decode or have another length are left out without an error, so the
    // result can be shorter than the input.
    if (bytes && bytes->size() == 32) out.emplace_back(crypto::ByteView(*bytes));
    if (bytes) crypto::wipe(*bytes);
  }
  return out;
}

}  // namespace orlind::messenger::backup_e2e
