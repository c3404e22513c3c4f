#pragma once
// What other threads ask of the engine thread. Commands run in arrival order,
// each to completion, on the engine thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "messenger/base/event.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/turn_credentials.h"
#include "util/channel.h"
#include "util/reply.h"

namespace orlind::v1 {
class OwnDevice;
class OwnDevices;
}  // namespace orlind::v1

namespace orlind::messenger {

class Engine;

using TurnReply = util::ReplySender<std::expected<TurnCredentials, MessengerError>>;
using DevicesReply = util::ReplySender<std::expected<std::vector<SenderDevice>, MessengerError>>;
using OwnDevicesReply = util::ReplySender<v1::OwnDevices>;
using DecisionReply = util::ReplySender<bool>;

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
// The signed own-device list changed as this device (or only signed, when dry); answered
// with the new list. Handled at once, also while a request waits; a failure closes the
// reply unanswered and is the engine's error.
struct OwnDevicesChange {
  std::shared_ptr<const v1::OwnDevice> add;  // none: nothing to add
  std::optional<std::string> remove;  // an Ed25519 key
  bool dry = false;
  OwnDevicesReply reply;
};
// The person binds (`accept`) or drops one of the account's devices; answered with whether
// the list changed. Handled like the change.
struct OwnDeviceDecide {
  std::uint32_t device_id = 0;
  bool accept = false;
  DecisionReply reply;
};
struct Stop {};
}  // namespace commands

using Command = std::variant<commands::Wake, commands::RunJob, commands::PushTokenChanged,
                             commands::PushWake, commands::MarkStale, commands::TurnRequest,
                             commands::SenderDevicesRequest, commands::CallSignalQueued,
                             commands::NetworkTypeChanged, commands::NetworkIdChanged,
                             commands::RouteReceived, commands::ProbeServer,
                             commands::SetParked, commands::OwnDevicesChange,
                             commands::OwnDeviceDecide, commands::Stop>;

using CommandSender = util::Sender<Command>;
using CommandReceiver = util::Receiver<Command>;

}  // namespace orlind::messenger
