// The arms that keep per-chat and per-contact state which is no message of its own: pins,
// the chat settings another own device changed, disappearing timers, notice lines of
// screenshots and closed accounts, profiles and bot heartbeats.
#pragma once

#include "messenger/pipelines/inbound/arms.h"
#include "messenger/pipelines/message_view/view.h"

namespace orlind::messenger::inbound {

ArmResult pin(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult chat_state_sync(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult expiry_timer(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult screen_capture(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult account_closed(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult profile_update(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult bot_heartbeat(store::Store& db, DispatchEnv& env, DispatchContext& ctx);

// Whether the pin `next` replaces `held`: a later time, or the same time from an actor
// whose id sorts first bytewise. Concurrent pins of several members converge on one.
bool pin_wins(const store::StoredPin& next, const std::optional<store::StoredPin>& held);

// The id of the notice of one timer change. Every device that applies the same change (chat,
// version, actor) makes the same id, so the line shows once however often it arrives.
std::string timer_notice_id(std::string_view chat, std::uint32_t version, std::string_view actor);

// Whether a timer change at the chat's own version replaces the held one: only a different
// value from an actor whose id sorts before the current setter's (bytewise, a proper prefix
// first), so two simultaneous changes settle the same way on every device.
bool timer_tie_wins(std::uint32_t secs, std::string_view actor, std::uint32_t held_secs,
                    std::string_view held_setter);

// A change of a one-to-one chat's timer from any source: ignored for version 0, a group chat
// or an invalid value; an older version never applies. A changed value leaves a notice line at
// `notice_time`. The events to emit after the commit are appended to `events`.
std::expected<void, store::StoreError> apply_chat_timer(
    store::Store& db, Neighbours& groups, const std::string& own, const std::string& chat,
    std::uint32_t secs, std::uint32_t version, const std::string& actor, std::int64_t notice_time,
    std::vector<Event>& events);

}  // namespace orlind::messenger::inbound
