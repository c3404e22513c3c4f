// First-generation groups made and changed from this device on the caller's thread: a new
// group, its name, photo, description and edit permission, and a member's admin role. Each
// change is one local commit in one transaction; its events are emitted after the commit and
// the engine is woken to send the state to the members.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/opened_invite.h"
#include "messenger/facade/messenger.h"

namespace orlind::v1 {
class GroupState;
}  // namespace orlind::v1

namespace orlind::messenger {
class Messenger;
class Shared;
}  // namespace orlind::messenger

namespace orlind::messenger::legacy_groups {

// The longest name (in characters) and description a group keeps; longer ones are cut.
inline constexpr std::size_t kNameChars = 64;
inline constexpr std::size_t kDescriptionChars = 512;
// More other members than this make a group too big to start.
inline constexpr std::size_t kMaxOtherMembers = 99;

// A group photo is a JPEG of 4 bytes to 48 KiB.
bool valid_photo(const std::string& jpeg);

// The members a new group starts with, besides its creator: trimmed, each once, in the given
// order, without empty ids, the own id or group chat ids.
std::vector<std::string> invited_members(const std::vector<std::string>& user_ids,
                                         const std::string& me);

// A new group owned by this account with `members` invited; its chat id.
std::expected<std::string, MessengerError> create(Messenger& m, const std::string& name,
                                                  const std::vector<std::string>& members,
                                                  const std::optional<std::string>& avatar);

struct Update {
  std::optional<std::string> name;
  std::optional<std::string> avatar;
  bool remove_avatar = false;
  std::optional<std::string> description;
  std::optional<bool> only_admins_can_edit;
};
std::expected<void, MessengerError> update(Messenger& m, const std::string& chat_id,
                                           const Update& update);

// The group's disappearing timer (0 or 5 seconds to 365 days), for every member: set by an
// admin, or by any member while the group lets everyone edit it. The same value changes nothing.
std::expected<void, MessengerError> set_timer(Messenger& m, const std::string& chat_id,
                                              std::uint32_t expires_in_s);

// What the group screens show of a group and its members.
struct MemberView {
  std::string user_id;
  int role = 0;  // 0 member, 1 admin, 2 owner
  std::optional<std::string> name, phone, avatar;
  bool is_me = false;
};
struct GroupView {
  std::string chat_id;
  std::string name;
  std::optional<std::string> avatar, description;
  // Owner first, then admins, then members; within a role the own entry first, then by the
  // lower-cased name, phone or user id, equal labels in member-list order.
  std::vector<MemberView> members;
  bool only_admins_can_edit = false;
  std::optional<int> my_role;  // absent while joining or when not listed
  bool joining = false;
  std::uint32_t expires_in_s = 0;
  // The chat the group moved to; the old chat is then history only.
  std::optional<std::string> moved_to;
};
// Reads only; a chat without a group row is the not-found error.
std::expected<GroupView, MessengerError> info(Shared& shared, const std::string& chat_id);
std::expected<GroupView, MessengerError> info(Messenger& m, const std::string& chat_id);

// Makes a member an admin or a member again; the owner's role stays.
std::expected<void, MessengerError> set_admin(Messenger& m, const std::string& chat_id,
                                              const std::string& user_id, bool admin);

// Members added by an admin or the owner: trimmed, without group chat ids, current members or
// repeats; a group holds at most 100.
std::expected<void, MessengerError> add_members(Messenger& m, const std::string& chat_id,
                                                const std::vector<std::string>& user_ids);
// A member removed by an admin or the owner; the owner stays, and the own account leaves
// instead. Removing someone who is not listed changes nothing.
std::expected<void, MessengerError> remove_member(Messenger& m, const std::string& chat_id,
                                                  const std::string& user_id);

// Takes the own entry out of a state's member list. An owner who leaves others behind hands
// the ownership to the first admin, else to the first member; answers that heir.
std::optional<std::string> drop_own_entry(v1::GroupState& state, const std::string& me);

// The own account leaves the group, or gives up a join that is still waiting for an admin.
// The state it leaves by goes to every remaining member.
std::expected<void, MessengerError> leave(Messenger& m, const std::string& chat_id);

}  // namespace orlind::messenger::legacy_groups
