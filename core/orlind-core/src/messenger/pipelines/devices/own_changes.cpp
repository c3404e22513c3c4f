/*
 * Produces the next signed version of the own-device list and stores it with the message that
 * spreads it. accept_device and drop_device turn a decision into a Change, change runs it in a
 * transaction, and build does the editing and signing. Every successful build raises the serial by
 * one, even if the set of devices stays the same.
 */
#include "messenger/pipelines/devices/own_changes.h"

#include <algorithm>
#include <limits>

#include "content.pb.h"
#include "crypto/random.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "proto/codec.h"
#include "proto/content.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::own_devices {

namespace {

constexpr std::size_t kSaltBytes = 16;

void remove_key(v1::OwnDevices& list, std::string_view key) {
  auto* devices = list.mutable_devices();
  // Runs from the back so that a deletion does not shift entries still to be visited.
  for (int i = devices->size() - 1; i >= 0; --i) {
    if (devices->Get(i).ed25519() == key) devices->DeleteSubrange(i, 1);
  }
}

bool listed(const v1::OwnDevices& list, std::string_view key) {
  return std::any_of(list.devices().begin(), list.devices().end(),
                     [&](const v1::OwnDevice& d) { return d.ed25519() == key; });
}

bool revoked(const v1::OwnDevices& list, std::string_view key) {
  return std::any_of(list.revoked().begin(), list.revoked().end(),
                     [&](const std::string& k) { return k == key; });
}

// Only reads the store, which is why a dry change can call it directly.
std::expected<v1::OwnDevices, store::StoreError> build(store::Store& db, const Signer& signer,
                                                       const Change& change,
                                                       std::int64_t now_ms) {
  auto stored = load(db);
  ORLIND_TRY(stored);
  v1::OwnDevices list;
  std::uint64_t serial = 1;
  if (*stored) {
    // Adding one to the largest serial would wrap to 0 and make the new list look older than the
    // stored one.
    if (serial_of(**stored) == std::numeric_limits<std::uint64_t>::max())
      return std::unexpected(store::StoreError::corrupt("own devices serial"));
    *list.mutable_devices() = (*stored)->devices();
    *list.mutable_revoked() = (*stored)->revoked();
    // A stored serial of 7 gives 8; without a stored list the first serial is 1.
    serial = serial_of(**stored) + 1;
  }
  list.set_format(1);
  set_serial(list, serial);
  list.set_signer_device_id(signer.device_id);
  list.set_signer_ed25519(signer.ed25519);
  list.set_at_ms(now_ms);

  // The signer has to be in its own list, since well_formed rejects a list whose signer is not
  // among the devices.
  if (!listed(list, signer.ed25519)) {
    auto* me = list.add_devices();
    me->set_device_id(signer.device_id);
    me->set_ed25519(signer.ed25519);
    me->set_name(clean_name(""));
  }
  // A revoked key never comes back; the list is still re-signed.
  if (change.add && !revoked(list, change.add->ed25519())) {
    v1::OwnDevice added = *change.add;
    added.set_name(clean_name(change.add->name()));
    // Taking out an entry with the same key first makes this a replacement. A full list can thus
    // still update one of its devices, because the limit below then sees one entry fewer.
    remove_key(list, added.ed25519());
    if (static_cast<std::size_t>(list.devices_size()) >= kMaxDevices)
      return std::unexpected(store::StoreError::corrupt("too many own devices"));
    *list.add_devices() = std::move(added);
  }
  // A device does not remove itself: with the signer's own key nothing is taken out or revoked,
  // but the list is still signed anew.
  if (change.remove && *change.remove != signer.ed25519) {
    remove_key(list, *change.remove);
    if (!revoked(list, *change.remove)) {
      list.add_revoked(*change.remove);
      if (static_cast<std::size_t>(list.revoked_size()) > kMaxRevoked)
        list.mutable_revoked()->DeleteSubrange(0, 1);
    }
  }
  // Signing comes last because the bytes cover the serial, devices, revoked keys, signer and time;
  // a field changed after this would break the signature.
  const std::string message = signing_bytes(signer.user_id, list);
  const auto signature = signer.sign(crypto::bytes_of(message));
  list.set_signature(std::string(signature.begin(), signature.end()));
  return list;
}

}  // namespace

store::OutboxItem list_message(const std::string& own_user_id, const v1::OwnDevices& list) {
  v1::Content content = proto::new_content();
  *content.mutable_own_devices() = list;
  const std::string bytes = proto::encode(content);
  store::OutboxItem item;
  item.peer_user_id = own_user_id;
  item.content.assign(bytes.begin(), bytes.end());
  item.sync_own_devices = false;
  item.urgent = true;
  // Drawn anew on each call, so two messages for the same list get separate salts.
  item.salt = crypto::random_bytes(kSaltBytes);
  return item;
}

std::expected<v1::OwnDevices, store::StoreError> change(store::Store& db, const Signer& signer,
                                                        const Change& change,
                                                        std::int64_t now_ms) {
  if (change.dry) return build(db, signer, change, now_ms);
  // The list is built inside the transaction too, so the serial it reads is the one it replaces.
  // Saving and queuing succeed or fail together, and no list is stored without its message.
  return db.atomically([&](store::Store& s) -> std::expected<v1::OwnDevices, store::StoreError> {
    auto list = build(s, signer, change, now_ms);
    if (!list) return list;
    ORLIND_TRY(save(s, *list));
    ORLIND_TRY(store::outbox(s).insert(std::nullopt, list_message(signer.user_id, *list), false));
    return list;
  });
}

std::expected<bool, store::StoreError> accept_device(store::Store& db, const Signer& signer,
                                                     std::uint32_t device_id,
                                                     const std::optional<std::string>& key,
                                                     bool flagged, std::int64_t now_ms) {
  // A device with no known key or a flagged one leaves the list alone, before anything is read.
  if (!key || flagged) return false;
  auto stored = load(db);
  ORLIND_TRY(stored);
  // A key already listed needs no new serial and no further message.
  if (*stored && listed(**stored, *key)) return false;
  Change c;
  c.add.emplace();
  c.add->set_device_id(device_id);
  c.add->set_ed25519(*key);
  auto changed = change(db, signer, c, now_ms);
  ORLIND_TRY(changed);
  return true;
}

std::expected<bool, store::StoreError> drop_device(store::Store& db, const Signer& signer,
                                                   std::uint32_t device_id,
                                                   const std::optional<std::string>& key,
                                                   std::int64_t now_ms) {
  std::optional<std::string> target = key;
  // The given key wins. The id is a fallback, looked up in the stored list, and 0 counts as no id.
  if (!target && device_id != 0) {
    auto stored = load(db);
    ORLIND_TRY(stored);
    if (*stored) {
      for (const auto& d : (*stored)->devices()) {
        if (d.device_id() == device_id) {
          target = d.ed25519();
          break;
        }
      }
    }
  }
  if (!target) return false;
  Change c;
  c.remove = *target;
  auto changed = change(db, signer, c, now_ms);
  ORLIND_TRY(changed);
  return true;
}

std::expected<std::optional<std::vector<std::string>>, store::StoreError> send_keys(
    store::Store& db, bool gate_on, bool bot_account, std::span<const std::uint8_t> own_key) {
  using Keys = std::optional<std::vector<std::string>>;
  // An empty optional means no restriction, which differs from a list of keys. A returned list has
  // at least one entry, as bound_keys starts with the own key.
  if (!gate_on || bot_account) return Keys();
  auto keys = bound_keys(db, own_key);
  ORLIND_TRY(keys);
  return Keys(std::move(*keys));
}

}  // namespace orlind::messenger::own_devices
