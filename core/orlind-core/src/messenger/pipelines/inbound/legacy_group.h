// First-generation group states arriving in content: judged by the group rules inside the
// envelope's transaction, their events emitted with the envelope's after the commit.
#pragma once

#include <cstdint>
#include <string_view>

#include "messenger/pipelines/inbound/dispatch.h"

namespace orlind::messenger::inbound {

// What the stored devices say of the key a signed state names: 0 confirmed (listed with that
// key and settled), 1 unconfirmed (not listed with a key yet, or not settled), 2 mismatch (a
// different key, or bytes that name no actor).
std::uint8_t actor_key_status(Senders& senders, std::string_view signed_state);

std::expected<void, EngineError> legacy_group_update(store::Store& db, DispatchEnv& env,
                                                     DispatchContext& ctx);

// A request to join by invite link, from another user to a person's account.
std::expected<void, EngineError> legacy_join_request(store::Store& db, DispatchEnv& env,
                                                     DispatchContext& ctx);

}  // namespace orlind::messenger::inbound
