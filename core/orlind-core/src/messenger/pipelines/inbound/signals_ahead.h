// Group-call signals that arrive before their group. A call made in a group a moment old
// rings at once, and its ring travels ahead of the group's state, which goes out after it:
// such a signal waits here, in memory, until the group is known and is then checked as any
// signal is. The bounds keep signals for groups that never come from filling memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messenger/base/event.h"
#include "messenger/pipelines/message_view/ports.h"
#include "util/clock.h"

namespace orlind::messenger::inbound {

// An offer or ring older than this when it arrives live can no longer be answered.
inline constexpr std::int64_t kStaleSignalMs = 45'000;

inline constexpr std::size_t kAheadTotal = 64;
inline constexpr std::size_t kAheadPerSender = 16;
// As long as a ring can ring: nothing that waits longer is still of use.
inline constexpr std::chrono::milliseconds kAheadFor{kStaleSignalMs};

// A received group-call signal with what its checks read of the envelope that brought it.
struct GroupSignal {
  std::string signal;  // the encoded CallSignal
  std::string sender_user;
  std::uint32_t sender_device = 0;
  bool from_peer = true;
  std::string own_user;
  std::uint32_t own_device = 0;
  std::int64_t sent_at_ms = 0;  // the service's time, else the local clock at arrival
  bool may_be_stale = false;    // it came with a sequence number and the service's time
};

// What the checks make of a signal: the event to deliver, or none; `ahead` when only the
// group is missing here (the own account is no member of a group this device holds).
struct GroupSignalVerdict {
  std::optional<events::GroupCallSignal> event;
  bool ahead = false;
};
// The checks of the call-signal arm (calls.cpp); `now_ms` judges a ring's age.
std::expected<GroupSignalVerdict, store::StoreError> check_group_signal(store::Store& db,
                                                                        Neighbours& neighbours,
                                                                        const GroupSignal& in,
                                                                        std::int64_t now_ms);

class SignalsAhead {
 public:
  // Keeps `in`; past the bounds the oldest of its sender, then the oldest of all, give way.
  void hold(GroupSignal in, util::MonoTime now);
  // The events of those whose group is known now, in the order they came. Each is checked
  // as if it came now; a ring too old to ring is not delivered. Those whose group is still
  // missing stay, until their time runs out.
  std::expected<std::vector<Event>, store::StoreError> release(store::Store& db,
                                                               Neighbours& neighbours,
                                                               util::MonoTime now,
                                                               std::int64_t now_ms);
  std::size_t size() const { return held_.size(); }

 private:
  void expire(util::MonoTime now);
  std::deque<std::pair<util::MonoTime, GroupSignal>> held_;
};

}  // namespace orlind::messenger::inbound
