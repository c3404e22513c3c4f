#pragma once
// The one type by which the core reports a change to the application.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "messenger/base/engine_error.h"

namespace orlind::messenger {

struct ChatMessage;

// The application's view of a message; the view builder fills it. `message`, when
// given, is the whole view as it stood at the change, so listeners need not read it back.
struct MessageView {
  std::string message_id;
  std::string chat_id;
  std::shared_ptr<const ChatMessage> message{};
};

struct SenderDevice {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::vector<std::uint8_t> identity_key;
  bool operator==(const SenderDevice&) const = default;
};

// A received call signal as the call layer takes it.
struct CallSignalIn {
  std::string from_user_id;
  std::uint32_t from_device = 0;
  std::vector<std::uint8_t> signal;
  std::int64_t sent_at_ms = 0;  // the service's time of the signal, else the local clock
  bool stale = false;           // a live offer or ring that is too old to be answered
};

namespace events {
// On a loss, why: the kind and the text of the error that ended the connection.
struct ConnectionChanged {
  bool connected = false;
  std::optional<EngineErrorKind> failure{};
  std::string failure_text{};
};
struct CaughtUp {};
struct MessageAdded { MessageView message; };
struct MessageStatusChanged { std::string message_id, chat_id; std::uint8_t status = 0; };
struct MessageUpdated { MessageView message; };
struct MessageRemoved { std::string message_id, chat_id; std::uint8_t reason = 0; };
struct TypingChanged { std::string chat_id; bool typing = false; std::uint32_t progress = 0; };
struct ChatChanged { std::string chat_id; };
struct PeerIdentityChanged { std::string user_id; };
struct PeerDeviceAdded { std::string user_id; std::uint32_t device_id = 0; };
struct PeerVerificationBroken { std::string user_id; };
struct OwnDevicesChanged {};
struct ChatRead { std::string chat_id; };
struct LoggedOut {};
struct UpdateNeeded {};
struct UpdateRequired {};
struct AccountNotice {};
struct TransferProgress {
  std::string message_id, chat_id;
  double progress = 0;
  std::uint8_t state = 0;
  bool upload = false;
};
struct HdVariantWanted { std::string message_id, source_id; };
struct ButtonPressed { std::string message_id, chat_id, button_id; SenderDevice presser; };
struct GroupChanged { std::string chat_id; };
struct CallSignal { CallSignalIn signal; };
struct GroupCallSignal { CallSignalIn signal; std::string chat_id; };
}  // namespace events

// The order is the variant number.
using Event = std::variant<events::ConnectionChanged, events::CaughtUp, events::MessageAdded,
                           events::MessageStatusChanged, events::MessageUpdated,
                           events::MessageRemoved, events::TypingChanged, events::ChatChanged,
                           events::PeerIdentityChanged, events::PeerDeviceAdded,
                           events::PeerVerificationBroken, events::OwnDevicesChanged,
                           events::ChatRead, events::LoggedOut, events::UpdateNeeded,
                           events::UpdateRequired, events::AccountNotice,
                           events::TransferProgress, events::HdVariantWanted,
                           events::ButtonPressed, events::GroupChanged, events::CallSignal,
                           events::GroupCallSignal>;

// The kind number of the interface form of each variant, by position.
int interface_kind(const Event& event);
// Receives the messenger's events.
using Listener = std::function<void(Event)>;

// Data changes that a backup must pick up.
bool is_data_change(const Event& event);
// The call-signal variants, kept in the replay ring.
bool is_call_signal(const Event& event);

}  // namespace orlind::messenger
