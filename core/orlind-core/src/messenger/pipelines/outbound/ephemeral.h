// Typing marks: the queued own marks are sealed for the recipients' current devices and
// sent at once, never stored and never retried; received marks lapse on their own.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "account/envelope.h"
#include "messenger/base/engine_error.h"
#include "messenger/base/holders.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/outbound/device_sessions.h"
#include "proto/frames.h"
#include "store/store.h"

namespace orlind::messenger::outbound {

// How the flush reaches the engine: its request and the members of a group chat.
struct EphemeralEnv {
  std::function<std::expected<v1::ServerFrame, EngineError>(v1::ClientFrame)> request;
  std::function<std::expected<std::vector<std::string>, store::StoreError>(store::Store&,
                                                                           std::string_view)>
      other_members;
  account::DeviceIdentity me;
  std::uint64_t max_envelopes = 0;
  std::uint64_t max_bytes = 0;
};

// Drains the queue of own marks. A store or request error ends the flush with the item it
// was on lost; the items behind it stay queued.
std::expected<void, EngineError> flush_ephemeral(Shared& shared, EphemeralQueue& queue,
                                                 DeviceSessions& devices, const EphemeralEnv& env);

// Removes the received marks whose time is up and announces the chats that stopped typing.
void expire_typing(Shared& shared, Typing& typing);

// Whether any member of the group chat is typing; clearing answers whether any was.
bool group_typing(Typing& typing, std::string_view chat_id);
bool group_typing_clear(Typing& typing, std::string_view chat_id);

}  // namespace orlind::messenger::outbound
