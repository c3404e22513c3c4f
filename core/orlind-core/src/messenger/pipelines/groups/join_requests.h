// Two handlers the message pipelines call for first-generation groups: admitting someone who
// opened the group's invite link (an admin's device commits the state with the new member),
// and keeping an own group message's status in step with its members' receipts.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "messenger/pipelines/groups/legacy_commits.h"
#include "messenger/pipelines/groups/legacy_updates.h"
#include "store/store.h"

namespace orlind::v1 {
class GroupJoinRequest;
}  // namespace orlind::v1

namespace orlind::messenger::groups {

inline constexpr int kMaxMembersBeforeJoin = 99;

// Runs inside the caller's transaction; a request that does not match the group's current
// invite, comes from a member or a bot, or reaches a device that may not admit, gives an
// empty `Applied`.
std::expected<Applied, store::StoreError> on_join_request(store::Store& store,
                                                          const LocalActor& me,
                                                          std::int64_t now_ms,
                                                          std::string_view sender,
                                                          const v1::GroupJoinRequest& request);

// The own group message with its new status when the members' receipts moved it on.
std::expected<std::optional<store::StoredMessage>, store::StoreError> receipt_status(
    store::Store& store, std::string_view me, std::string_view message_id);

}  // namespace orlind::messenger::groups
