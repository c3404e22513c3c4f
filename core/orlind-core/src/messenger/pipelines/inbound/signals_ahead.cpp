/*
 * Signals wait in a deque in arrival order, each paired with the monotonic time it was held at.
 * Adding and releasing both drop the expired ones first, so no timer is needed. A release runs the
 * group check on each waiting signal and keeps those still ahead for the next release.
 */
#include "messenger/pipelines/inbound/signals_ahead.h"

#include <algorithm>

#include "content.pb.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {

namespace {

// Bytes that do not parse count as no ring, so the lateness filter lets them through.
bool is_ring(const events::GroupCallSignal& e) {
  v1::CallSignal s;
  const auto& bytes = e.signal.signal;
  return s.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) &&
         s.group_call().has_ring();
}

}  // namespace

void SignalsAhead::expire(util::MonoTime now) {
  std::erase_if(held_, [&](const auto& h) { return now - h.first >= kAheadFor; });
}

void SignalsAhead::hold(GroupSignal in, util::MonoTime now) {
  expire(now);
  const auto of_sender = [&](const auto& h) { return h.second.sender_user == in.sender_user; };
  // The deque is in arrival order, so the first match is the sender's oldest: a 17th signal from
  // one sender pushes out that sender's first and leaves other senders' signals alone.
  if (static_cast<std::size_t>(std::count_if(held_.begin(), held_.end(), of_sender)) >=
      kAheadPerSender)
    held_.erase(std::find_if(held_.begin(), held_.end(), of_sender));
  if (held_.size() >= kAheadTotal) held_.pop_front();
  held_.emplace_back(now, std::move(in));
}

std::expected<std::vector<Event>, store::StoreError> SignalsAhead::release(store::Store& db,
                                                                           Neighbours& neighbours,
                                                                           util::MonoTime now,
                                                                           std::int64_t now_ms) {
  expire(now);
  std::vector<Event> out;
  std::deque<std::pair<util::MonoTime, GroupSignal>> still;
  // Copied, so that a failed check leaves every held signal in place.
  for (const auto& h : held_) {
    auto verdict = check_group_signal(db, neighbours, h.second, now_ms);
    ORLIND_TRY(std::move(verdict));
    if (verdict->ahead) {
      // The entry keeps its first hold time, so repeated releases do not lengthen its wait.
      still.push_back(h);
      continue;
    }
    if (!verdict->event) continue;
    // Late by the time its group came: a ring that can no longer ring is not delivered.
    const bool late =
        verdict->event->signal.stale || now_ms - verdict->event->signal.sent_at_ms > kStaleSignalMs;
    // Only rings are dropped for age: 50000 ms after sending, a ring is skipped while another kind
    // of signal still goes out.
    if (late && is_ring(*verdict->event)) continue;
    out.push_back(std::move(*verdict->event));
  }
  held_ = std::move(still);
  return out;
}

}  // namespace orlind::messenger::inbound
