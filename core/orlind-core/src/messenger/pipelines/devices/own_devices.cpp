/*
 * Keeps one own-device list in the store's metadata and decides which received lists may change
 * it. well_formed checks a list by itself, accept weighs it against the stored one and merges the
 * two, and accept_from_provision takes a whole newer list. Merged lists are saved without a
 * signature, and the Resign outcome tells the caller so. is_bound, was_bound and bound_keys answer
 * from whatever list is stored at that moment.
 */
#include "messenger/pipelines/devices/own_devices.h"

#include <algorithm>
#include <limits>

#include "crypto/bytes.h"
#include "crypto/device_keys.h"
#include "crypto/ed25519.h"
#include "labels/labels.h"
#include "proto/codec.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::own_devices {

namespace {

constexpr std::string_view kMetaKey = "own_devices";

std::string_view view_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool dropped(char32_t c) {
  // Control characters, the soft hyphen, zero-width and text-direction marks, line separators and
  // the byte order mark, which are invisible or reorder the text around them. U+200D is among
  // them, so joined emoji fall apart into their single parts.
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

void put_u32(std::string& out, std::uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
}

void put_u64(std::string& out, std::uint64_t n) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
}

// The length prefix keeps neighbouring fields apart: without it "ab" then "c" would give the same
// bytes as "a" then "bc".
void put_field(std::string& out, std::string_view bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

// Numbers carry a length as well, so 1 becomes 00 00 00 04 00 00 00 01.
void put_u32_field(std::string& out, std::uint32_t n) {
  put_u32(out, 4);
  put_u32(out, n);
}

void put_u64_field(std::string& out, std::uint64_t n) {
  put_u32(out, 8);
  put_u64(out, n);
}

bool contains(const std::vector<Key>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

template <class Keys>
bool contains_key(const Keys& keys, std::string_view key) {
  return std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k == key; });
}

bool has_device(const v1::OwnDevices& list, std::string_view key) {
  return std::any_of(list.devices().begin(), list.devices().end(),
                     [&](const v1::OwnDevice& d) { return d.ed25519() == key; });
}

std::vector<Key> revoked_of(const v1::OwnDevices& list) {
  return {list.revoked().begin(), list.revoked().end()};
}

}  // namespace

// An error means the store failed; a missing list is an empty optional. The signature is not
// looked at here, as a stored list may be waiting to be signed again.
std::expected<std::optional<v1::OwnDevices>, store::StoreError> load(store::Store& db) {
  auto value = db.meta(kMetaKey);
  ORLIND_TRY(value);
  if (!*value) return std::optional<v1::OwnDevices>();
  auto list = proto::decode<v1::OwnDevices>(std::span<const std::uint8_t>(**value));
  // A list that does not decode counts as none; the next save replaces it.
  if (!list) return std::optional<v1::OwnDevices>();
  return std::optional<v1::OwnDevices>(std::move(*list));
}

// Overwrites the single stored list without checking it, so callers decide beforehand whether it
// may be replaced.
std::expected<void, store::StoreError> save(store::Store& db, const v1::OwnDevices& list) {
  const std::string bytes = proto::encode(list);
  return db.set_meta(kMetaKey, crypto::bytes_of(bytes));
}

std::string clean_name(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // The loop relies on next_scalar moving pos forward even when it yields no character; such
    // bytes are left out of the name.
    auto c = util::next_scalar(text, pos);
    if (!c || dropped(*c)) continue;
    // Cuts between whole characters: a three-byte character that meets two free bytes ends the
    // name instead of being split.
    if (out.size() + (pos - start) > kMaxNameBytes) break;
    out.append(text.substr(start, pos - start));
  }
  // Trimming last also removes spaces that came to the edge through dropped characters or the cut.
  return std::string(util::trim_white_space(out));
}

// The exact bytes a signature covers, bound to the account by its id. Devices and revoked keys go
// in as they stand in the list, so reordering them invalidates the signature, and so would any
// change to the fields or their widths here. The signature itself is left out.
std::string signing_bytes(std::string_view account_id, const v1::OwnDevices& list) {
  std::string out(labels::own_devices_label);
  put_u32_field(out, list.format());
  put_u64_field(out, serial_of(list));
  put_field(out, account_id);
  put_u32_field(out, static_cast<std::uint32_t>(list.devices_size()));
  for (const auto& d : list.devices()) {
    put_u32_field(out, d.device_id());
    put_field(out, d.ed25519());
    put_field(out, d.name());
  }
  put_u32_field(out, static_cast<std::uint32_t>(list.revoked_size()));
  for (const auto& k : list.revoked()) put_field(out, k);
  put_u32_field(out, list.signer_device_id());
  put_field(out, list.signer_ed25519());
  put_u64_field(out, static_cast<std::uint64_t>(list.at_ms()));
  return out;
}

bool well_formed(std::string_view account_id, const v1::OwnDevices& list) {
  if (list.format() != 1) return false;
  if (static_cast<std::size_t>(list.devices_size()) > kMaxDevices ||
      static_cast<std::size_t>(list.revoked_size()) > kMaxRevoked) {
    return false;
  }
  if (list.signer_ed25519().size() != 32) return false;
  for (const auto& d : list.devices()) {
    if (d.ed25519().size() != 32 || d.name().size() > kMaxNameBytes) return false;
    // A key may be listed or revoked, not both.
    if (contains_key(list.revoked(), d.ed25519())) return false;
  }
  std::vector<Key> keys = keys_of(list.devices());
  // keys_of returns sorted keys with duplicates kept, so a key listed twice shows up as two equal
  // neighbours.
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return false;
  if (!has_device(list, list.signer_ed25519())) return false;
  const std::string message = signing_bytes(account_id, list);
  // The key comes from the list itself, so this proves that the named signer signed it, not that
  // the signer is trusted; accept decides that.
  return crypto::verify_ed25519(crypto::bytes_of(list.signer_ed25519()), crypto::bytes_of(message),
                                crypto::bytes_of(list.signature()))
      .has_value();
}

// Takes a list in three stages: is it valid and from a trusted signer, does its serial stay in
// range, and what does it add to the stored one. The store is written only for Adopted and Resign.
std::expected<AcceptOutcome, store::StoreError> accept(store::Store& db,
                                                       std::string_view account_id,
                                                       std::span<const std::uint8_t> own_key,
                                                       const v1::OwnDevices& received) {
  const std::string_view own = view_of(own_key);
  if (!well_formed(account_id, received)) return AcceptOutcome::Rejected;
  auto loaded = load(db);
  ORLIND_TRY(loaded);
  const std::optional<v1::OwnDevices>& stored = *loaded;

  if (received.signer_ed25519() != own) {
    // Another device's list counts only when the stored list trusts its signer.
    if (!stored || contains_key(stored->revoked(), received.signer_ed25519()) ||
        stored->devices_size() == 0 || !has_device(*stored, received.signer_ed25519())) {
      return AcceptOutcome::Rejected;
    }
  }
  // Returns before any save, so the stored list stays as it was and the caller learns that this
  // device was revoked.
  if (contains_key(received.revoked(), own)) return AcceptOutcome::SelfRevoked;
  // Only a list signed by this device's own key gets here, since other signers need a stored list
  // that names them.
  if (!stored) {
    ORLIND_TRY(save(db, received));
    return AcceptOutcome::Adopted;
  }

  const std::uint64_t stored_serial = serial_of(*stored);
  const std::uint64_t received_serial = serial_of(received);
  // Stops at the largest value instead of wrapping, which would turn the bound into a small
  // number. The bound also keeps one list from using up the serials, since change fails at the
  // largest.
  const std::uint64_t bound =
      stored_serial > std::numeric_limits<std::uint64_t>::max() - kMaxSerialJump
          ? std::numeric_limits<std::uint64_t>::max()
          : stored_serial + kMaxSerialJump;
  if (received_serial > bound) return AcceptOutcome::Rejected;

  // The merge: revoked keys of both; the newer list's devices first, then the other's.
  std::vector<Key> revoked = revoked_of(*stored);
  revoked.insert(revoked.end(), received.revoked().begin(), received.revoked().end());
  revoked = sorted(std::move(revoked));
  // On equal serials the received list goes first. For a key in both lists, the first list's
  // device id and name are kept.
  const bool received_first = received_serial >= stored_serial;
  const v1::OwnDevices& first = received_first ? received : *stored;
  const v1::OwnDevices& second = received_first ? *stored : received;
  google::protobuf::RepeatedPtrField<v1::OwnDevice> devices = first.devices();
  for (const auto& d : second.devices()) {
    const bool present = std::any_of(devices.begin(), devices.end(), [&](const v1::OwnDevice& x) {
      return x.ed25519() == d.ed25519();
    });
    // Stored devices A and B at serial 5 and received A and C at serial 6 give A, C, B.
    if (!present) *devices.Add() = d;
  }
  for (int i = devices.size() - 1; i >= 0; --i) {
    // Revocation by either list wins over a listing in the other: if B is revoked in one of them,
    // A and C remain.
    if (contains(revoked, devices.Get(i).ed25519())) devices.DeleteSubrange(i, 1);
  }

  const std::vector<Key> merged_keys = keys_of(devices);
  // Compares key sets only; a different order, name or device id does not count as a difference.
  auto same_as = [&](const v1::OwnDevices& list) {
    return merged_keys == keys_of(list.devices()) && revoked == sorted(revoked_of(list));
  };
  // The newer list already holds everything the merge would, so it is stored as received and keeps
  // its valid signature.
  if (received_serial > stored_serial && same_as(received)) {
    ORLIND_TRY(save(db, received));
    return AcceptOutcome::Adopted;
  }
  if (same_as(*stored)) {
    if (received_serial <= stored_serial) return AcceptOutcome::Unchanged;
    // The received list is newer but lacks something the stored one has. The stored content stays
    // and takes the higher serial, which its old signature does not cover, so that signature is
    // cleared.
    v1::OwnDevices copy = *stored;
    set_serial(copy, received_serial);
    copy.clear_signature();
    ORLIND_TRY(save(db, copy));
    return AcceptOutcome::Resign;
  }
  if (static_cast<std::size_t>(devices.size()) > kMaxDevices) return AcceptOutcome::Rejected;
  if (revoked.size() > kMaxRevoked) {
    revoked.erase(revoked.begin(), revoked.end() - static_cast<std::ptrdiff_t>(kMaxRevoked));
  }
  v1::OwnDevices merged;
  merged.set_format(1);
  // The higher serial without adding one, because signing through change adds it: serials 5 and 6
  // are stored as 6 and signed as 7.
  set_serial(merged, std::max(stored_serial, received_serial));
  *merged.mutable_devices() = std::move(devices);
  for (auto& k : revoked) merged.add_revoked(std::move(k));
  merged.set_signer_device_id(stored->signer_device_id());
  merged.set_signer_ed25519(stored->signer_ed25519());
  merged.set_at_ms(std::max(stored->at_ms(), received.at_ms()));
  ORLIND_TRY(save(db, merged));
  return AcceptOutcome::Resign;
}

std::expected<bool, store::StoreError> accept_from_provision(store::Store& db,
                                                             std::string_view account_id,
                                                             std::span<const std::uint8_t> own_key,
                                                             const v1::OwnDevices& list) {
  if (!well_formed(account_id, list) || list.devices_size() == 0) return false;
  // A list that leaves out this device is of no use to it and is refused.
  if (own_key.size() != 32 || !has_device(list, view_of(own_key))) return false;
  auto stored = load(db);
  ORLIND_TRY(stored);
  // Only a higher serial replaces the stored list, and it does so as a whole, without a merge.
  if (*stored && serial_of(**stored) >= serial_of(list)) return false;
  ORLIND_TRY(save(db, list));
  return true;
}

std::expected<bool, store::StoreError> is_bound(store::Store& db,
                                                std::span<const std::uint8_t> own_key,
                                                std::span<const std::uint8_t> key) {
  // This device counts as bound even with no stored list. The length test keeps two empty keys
  // from matching each other.
  if (key.size() == 32 && std::ranges::equal(key, own_key)) return true;
  if (key.empty()) return false;
  auto stored = load(db);
  ORLIND_TRY(stored);
  if (!*stored) return false;
  const std::string_view k = view_of(key);
  if (contains_key((*stored)->revoked(), k)) return false;
  return has_device(**stored, k);
}

// True for keys on the revoked list, which is where drop_device puts the keys it removes; a key
// never seen gives false.
std::expected<bool, store::StoreError> was_bound(store::Store& db,
                                                 std::span<const std::uint8_t> key) {
  if (key.empty()) return false;
  auto stored = load(db);
  ORLIND_TRY(stored);
  return *stored && contains_key((*stored)->revoked(), view_of(key));
}

std::expected<std::vector<Key>, store::StoreError> bound_keys(
    store::Store& db, std::span<const std::uint8_t> own_key) {
  std::vector<Key> out{Key(view_of(own_key))};
  auto stored = load(db);
  ORLIND_TRY(stored);
  if (!*stored) return out;
  for (const auto& d : (*stored)->devices()) {
    // The own key is already in front, so its entry in the stored list is passed over; the others
    // follow in stored order.
    if (contains_key((*stored)->revoked(), d.ed25519()) || contains(out, d.ed25519())) continue;
    out.push_back(d.ed25519());
  }
  return out;
}

std::vector<Key> sorted(std::vector<Key> keys) {
  // std::string compares bytes as unsigned char, a prefix first.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Unlike sorted, this keeps duplicates, which well_formed needs to find a key listed twice.
std::vector<Key> keys_of(const google::protobuf::RepeatedPtrField<v1::OwnDevice>& devices) {
  std::vector<Key> out;
  out.reserve(static_cast<std::size_t>(devices.size()));
  for (const auto& d : devices) out.push_back(d.ed25519());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace orlind::messenger::own_devices
