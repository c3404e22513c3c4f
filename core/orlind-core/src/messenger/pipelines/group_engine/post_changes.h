// Edits, deletions for everyone and reactions that a v2 group's posts aim at a stored message
// of the same group. The target is looked up in this chat only (the post's own conversation
// field is not trusted), group event lines and notices are never targets, the sender's right
// to post is judged where the target sits (its topic, its thread), and the author rules are
// the group's: a member changes its own messages, an admin may also delete another member's,
// the channel key edits and deletes the posts made as the channel but not the comments under
// them, and only members react, never in a channel. What is refused is dropped unseen.
// Engine thread only; the store lock is held from the target's read to the changed row's view.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "crypto/megolm/sender_session.h"
#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/groups/proposals.h"

namespace orlind::v1 {
class Content;
class GroupLogEntry;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

// `chain` is the group's verified chain (not empty), its last state the current one; `entry`
// gives the post kind, epoch and server time; `from` is the session's announced sender;
// `barred` the keys that act for nobody.
std::expected<void, EngineError> take_change(Engine& engine, const std::string& chat,
                                             const std::vector<GroupV2State>& chain,
                                             const crypto::megolm::AnnouncedSender& from,
                                             const v1::GroupLogEntry& entry,
                                             const v1::Content& content,
                                             groups_v2::BarredKeys barred);

}  // namespace orlind::messenger::group_engine
