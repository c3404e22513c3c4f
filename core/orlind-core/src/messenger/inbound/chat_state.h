// The arms that keep per-chat and per-contact state which is no message of its own: pins,
// the chat settings another own device changed, disappearing timers, notice lines of
// screenshots and closed accounts, profiles and bot heartbeats.
#pragma once

#include "messenger/inbound/arms.h"

namespace orlind::messenger::inbound {

// Notice kinds of the lines these arms write.
inline constexpr std::uint8_t kTimerNotice = 1;
inline constexpr std::uint8_t kScreenshotNotice = 2;
inline constexpr std::uint8_t kAccountClosedNotice = 3;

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

}  // namespace orlind::messenger::inbound
