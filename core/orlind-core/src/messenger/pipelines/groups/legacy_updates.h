// Signed first-generation group states received from members. The inbound pipeline (and a
// peer-assisted restore) calls `on_update` inside the envelope's transaction and, after its
// commit, emits the events and runs the follow-ups that `Applied` names. Whatever is refused
// (bad bytes or signature, a state the rules reject, a sender who may not send) gives an empty
// `Applied` and leaves the store as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/event.h"
#include "messenger/pipelines/groups/legacy_rules.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/store.h"

namespace orlind::v1 {
class GroupInfoUpdate;
class GroupState;
}  // namespace orlind::v1

namespace orlind::messenger {
class Shared;
class Typing;
}

namespace orlind::messenger::groups {

// What the caller knows of the state's signing device, from the same state bytes.
enum class ActorKeyStatus { Confirmed = 0, Unconfirmed = 1, Mismatch = 2 };

struct Applied {
  std::vector<Event> events;
  // Members known by id only; the caller asks each for a profile.
  std::vector<std::string> profile_requests;
  std::optional<std::string> invite_to_delete;
  std::optional<std::string> invite_to_refresh;
  bool outbox_queued = false;
};

inline constexpr std::size_t kMaxPending = 16;
inline constexpr std::size_t kMaxProfileRequests = 30;

std::expected<Applied, store::StoreError> on_update(store::Store& store, Shared& shared,
                                                    Typing& typing, std::string_view sender,
                                                    ActorKeyStatus actor_key,
                                                    const v1::GroupInfoUpdate& update,
                                                    std::int64_t now_ms);

// Makes an accepted state the current one and records what it changed in `applied`.
std::expected<Group, store::StoreError> apply(store::Store& store, Shared& shared, Typing& typing,
                                              std::optional<Group> current, v1::GroupState state,
                                              std::string bytes, std::string signature,
                                              Verdict verdict, std::int64_t now_ms,
                                              Applied& applied);

}  // namespace orlind::messenger::groups
