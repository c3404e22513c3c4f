// The arms of the content dispatch that write or change message rows.
#pragma once

#include "content.pb.h"
#include "messenger/pipelines/inbound/dispatch.h"
#include "messenger/records/bots/bots.h"

namespace orlind::messenger::inbound {

using ArmResult = std::expected<void, EngineError>;

ArmResult chat_from_peer(store::Store& db, DispatchEnv& env, DispatchContext& ctx,
                         const v1::ChatMessage& payload);
ArmResult chat_from_own(store::Store& db, DispatchEnv& env, DispatchContext& ctx,
                        const v1::ChatMessage& payload);
ArmResult sync_sent(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult fallback_text(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult receipt(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult read_sync(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult typing(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult call_signal(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
// Whether the user has sent bot messages to this account (records/bots/bots.h).
using bots::is_bot_peer;

// Appends messageAdded for a row just inserted, with the sending device for peer content.
ArmResult added(store::Store& db, DispatchEnv& env, DispatchContext& ctx, store::StoredMessage m,
                bool with_device);

std::expected<void, store::StoreError> mark_unsupported(store::Store& db, std::string_view id);

}  // namespace orlind::messenger::inbound
