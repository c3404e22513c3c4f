// The one write path of this account's own changes to a first-generation group: the next
// state becomes current, one outbox item carries it to the members (the engine signs it when
// it sends), and the group's system lines are stored. Runs inside the caller's transaction;
// the caller emits the returned events after its commit and discards the group on failure.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/event.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/store.h"

namespace orlind::v1 {
class GroupChange;
class GroupState;
}  // namespace orlind::v1

namespace orlind::messenger::groups {

// Kinds of a state's changes.
enum ChangeKind : std::int32_t {
  kCreated = 1,
  kMembersAdded = 2,
  kMemberRemoved = 3,
  kMemberLeft = 4,
  kRenamed = 5,
  kPhotoChanged = 6,
  kDescriptionChanged = 7,
  kAdminsChanged = 8,
  kJoinedByLink = 9,
  kEditPermissionChanged = 10,
  kInviteLinkChanged = 11,
  kTimerChanged = 12,
  kUpgraded = 13,
};

// Who signs the states this device makes.
struct LocalActor {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string ed25519;  // the device's identity public key, 32 bytes
};

// The old state with `edit` applied, one version on, signed by `actor` at `now_ms`, carrying
// exactly `changes`.
v1::GroupState next_state(const LocalActor& actor, std::int64_t now_ms, const v1::GroupState& old,
                          std::vector<v1::GroupChange> changes,
                          const std::function<void(v1::GroupState&)>& edit);

// The same id on every device that holds the state: a v8 UUID from a digest of the group id,
// version, actor and the change's position.
std::string event_id(std::string_view group_id, std::uint64_t version, std::string_view actor,
                     std::uint32_t position);

// The group event lines of the state's changes in change order, then its timer notices.
std::vector<store::StoredMessage> system_messages(std::string_view chat, const v1::GroupState& state,
                                                  std::int64_t now_ms);

// Stores `lines` (a line already held is skipped) and appends a messageAdded for each new one.
std::expected<void, store::StoreError> store_lines(store::Store& store, std::string_view me,
                                                   std::vector<store::StoredMessage> lines,
                                                   std::vector<Event>& events);

// The chat a state moves the group to: the single target of its move change when that is
// another group's chat id; none for a state that moves nothing.
std::optional<std::string> moved_to(const v1::GroupState& state);

// A group moved to a new chat opens that chat on a member's device with the group's first
// line there, so that the chat is listed before anything is written in it (the mover goes to
// it at once). Only a chat this device does not list yet gets it: a member's state names the
// new chat, and may not write into a chat in use.
std::expected<void, store::StoreError> open_moved_chat(store::Store& store, std::string_view me,
                                                       const v1::GroupState& state,
                                                       std::int64_t now_ms,
                                                       std::vector<Event>& events);

// messageAdded for each new line, then groupChanged and chatChanged.
std::expected<std::vector<Event>, store::StoreError> commit_local(
    store::Store& store, std::string_view me, std::int64_t now_ms, Group& group,
    v1::GroupState next, const std::vector<std::string>& recipients);

}  // namespace orlind::messenger::groups
