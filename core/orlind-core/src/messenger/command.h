#pragma once
// What other threads ask of the engine thread. Commands run in arrival order,
// each to completion, on the engine thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "messenger/event.h"
#include "messenger/messenger_error.h"
#include "messenger/turn_credentials.h"
#include "util/channel.h"
#include "util/reply.h"

namespace orlind::messenger {

class Engine;

using TurnReply = util::ReplySender<std::expected<TurnCredentials, MessengerError>>;
using DevicesReply = util::ReplySender<std::expected<std::vector<SenderDevice>, MessengerError>>;

namespace commands {
struct Wake {};
struct RunJob { std::function<void(Engine&)> job; };
struct PushTokenChanged {};
struct PushWake {};
struct MarkStale { std::string user_id; };
struct TurnRequest { TurnReply reply; };
struct SenderDevicesRequest { std::string user_id; DevicesReply reply; };
struct CallSignalQueued {};
struct NetworkTypeChanged { std::uint8_t previous = 0, current = 0; };
struct NetworkIdChanged { std::optional<std::string> previous, current; };
struct RouteReceived {};
struct ProbeServer {};
struct SetParked { bool parked = false; };
struct Stop {};
}  // namespace commands

// The own-device commands join when the device subsystem does.
using Command = std::variant<commands::Wake, commands::RunJob, commands::PushTokenChanged,
                             commands::PushWake, commands::MarkStale, commands::TurnRequest,
                             commands::SenderDevicesRequest, commands::CallSignalQueued,
                             commands::NetworkTypeChanged, commands::NetworkIdChanged,
                             commands::RouteReceived, commands::ProbeServer,
                             commands::SetParked, commands::Stop>;

using CommandSender = util::Sender<Command>;
using CommandReceiver = util::Receiver<Command>;

}  // namespace orlind::messenger
