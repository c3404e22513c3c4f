// The key record of a v2 group on this account: the four group-wide keys and each known
// epoch's keys, one JSON document under "keys:" + chat id in the store's group table.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/secret_bytes.h"
#include "store/store.h"

namespace orlind::v1 {
class GroupMembership;
}  // namespace orlind::v1

namespace orlind::messenger::group_log {

using store::Store;
using store::StoreError;

struct EpochKeys {
  crypto::SecretBytes k_e;
  crypto::SecretBytes tag;
  crypto::SecretBytes hk;
  crypto::SecretBytes csk_seed;
  crypto::SecretBytes wrap_eph;
  bool from_link = false;
  friend bool operator==(const EpochKeys&, const EpochKeys&) = default;
};

struct V2Keys {
  crypto::SecretBytes state_key;
  crypto::SecretBytes roster_key;
  crypto::SecretBytes admin_key;
  crypto::SecretBytes invite_key;
  std::map<std::uint64_t, EpochKeys> epochs;
  friend bool operator==(const V2Keys&, const V2Keys&) = default;

  static std::string name(std::string_view chat_id) { return "keys:" + std::string(chat_id); }
  // An empty record when none is stored; a text that is not a record is "gv2 keys".
  static std::expected<V2Keys, StoreError> load(Store& store, std::string_view chat_id);
  std::expected<void, StoreError> save(Store& store, std::string_view chat_id) const;

  // Merges the 32-byte keys of a membership payload; `from_link` when it came from a link
  // slot rather than a member wrap.
  void take_membership(const v1::GroupMembership& membership, bool from_link);

  crypto::SecretBytes to_json() const;
  static std::optional<V2Keys> from_json(std::string_view text);
};

}  // namespace orlind::messenger::group_log
