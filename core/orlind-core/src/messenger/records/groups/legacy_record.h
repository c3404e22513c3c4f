// The stored row of a first-generation group and the names it goes by. A group's chat id is
// "g:" and its 16-byte id in lowercase hex; its row in the groups table is a `GroupRecord`
// (JSON, byte strings as arrays of byte values) holding the signed state this device keeps.
// The group engine writes its v2 mirror rows in the same form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "legacy_groups.pb.h"
#include "store/store.h"

namespace orlind::messenger::groups {

using RowBytes = std::vector<std::uint8_t>;

// "g:" and two lowercase hex digits per byte; an empty id gives "g:".
std::string chat_id(std::string_view group_id);
// The 16-byte group id of a chat id of exactly 34 characters ("g:" and 32 hex digits of
// either case), or none.
std::optional<std::string> group_id(std::string_view chat_id);

struct GroupRecord {
  RowBytes state;
  std::optional<RowBytes> base;
  bool joining = false;
  // States that came before their predecessors, with the signatures they came with.
  std::vector<std::pair<RowBytes, RowBytes>> pending;
  RowBytes signature;

  // Compact JSON: "state", "base", "joining", "pending", "signature", leaving out an absent
  // base, an empty pending list and an empty signature.
  std::string to_json() const;
  // Fails on anything but an object with a "state" whose values have the right types.
  static std::optional<GroupRecord> from_json(std::string_view text);
};

enum class Role { member, admin, owner };

// A loaded group: the key it lives under, its row, and the row's state decoded.
struct Group {
  std::string chat;
  GroupRecord record;
  v1::GroupState state;

  // None when there is no row; a row or state that does not decode is a corrupt-value error
  // ("group", "group state") and stays as it is.
  static std::expected<std::optional<Group>, store::StoreError> load(store::Store& store,
                                                                     std::string_view chat);
  std::expected<void, store::StoreError> save(store::Store& store) const;

  // Every listed user id, in list order, duplicates kept.
  std::vector<std::string> member_ids() const;
  // Listed, and the own user is not still asking to join.
  bool is_member(std::string_view user_id) const;
};

// The role of the first entry of `user_id`; values other than 1 and 2 read as member.
std::optional<Role> role_of(const google::protobuf::RepeatedPtrField<v1::GroupMember>& members,
                            std::string_view user_id);

// The legacy group chats, in chat-list order, of which both users are current members. The
// first row that does not load fails the call.
std::expected<std::vector<std::string>, store::StoreError> shared_groups(store::Store& store,
                                                                         std::string_view me,
                                                                         std::string_view other);

// Everyone else in the group; nobody when the own user is not a current member. A row that
// does not load is an error (unlike `other_members`, which lists nobody for it).
std::expected<std::vector<std::string>, store::StoreError> addressees(store::Store& store,
                                                                      std::string_view chat,
                                                                      std::string_view me);

}  // namespace orlind::messenger::groups
