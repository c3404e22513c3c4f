// The event stream of an open messenger: a listener on its shared state turns each core
// event into the interface record and posts it, on the emitting thread, to the stream's
// port. The stream ends when the shared state, and with it the listener, is released.

#include "messenger/facade/events.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <variant>

#include "api/bodies.h"
#include "api/call_convert.h"
#include "api/convert.h"
#include "api/messenger_handle.h"
#include "call/frames.h"
#include "call/post.h"
#include "wire/codec.h"

namespace orlind::ffi {

namespace {

namespace ev = messenger::events;

// Shared by every copy of one stream's listener; the last one to go ends the stream.
class StreamEnd {
 public:
  explicit StreamEnd(std::int64_t port) : port_(port) {}
  StreamEnd(const StreamEnd&) = delete;
  StreamEnd& operator=(const StreamEnd&) = delete;
  ~StreamEnd() { post_frame(port_, encode_close()); }

 private:
  std::int64_t port_;
};

template <typename E>
E in_range(std::int64_t index, E fallback) {
  const auto count = static_cast<std::int64_t>(wire::EnumInfo<E>::values.size());
  return index >= 0 && index < count ? static_cast<E>(index) : fallback;
}

MessengerEvent record_of(const messenger::facade::EventReader& reader,
                         const messenger::Event& event) {
  MessengerEvent out;
  out.kind = in_range(messenger::interface_kind(event), MessengerEventKind::account_notice);
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::ConnectionChanged>) {
          out.connected = e.connected;
        } else if constexpr (std::is_same_v<E, ev::MessageAdded> ||
                             std::is_same_v<E, ev::MessageUpdated>) {
          if (auto m = reader.message(e.message)) out.message = convert::message(std::move(*m));
          out.message_id = e.message.message_id;
          out.chat_id = e.message.chat_id;
        } else if constexpr (std::is_same_v<E, ev::MessageStatusChanged>) {
          out.message_id = e.message_id;
          out.chat_id = e.chat_id;
          out.status = in_range(e.status, MessageStatus::sending);
        } else if constexpr (std::is_same_v<E, ev::MessageRemoved>) {
          out.message_id = e.message_id;
          out.chat_id = e.chat_id;
          out.remove_reason = in_range(e.reason, RemoveReason::user);
        } else if constexpr (std::is_same_v<E, ev::TypingChanged>) {
          out.chat_id = e.chat_id;
          out.typing = e.typing;
          out.progress = std::min<std::uint32_t>(e.progress, 100) / 100.0;
        } else if constexpr (std::is_same_v<E, ev::ChatChanged> ||
                             std::is_same_v<E, ev::ChatRead> ||
                             std::is_same_v<E, ev::GroupChanged>) {
          out.chat_id = e.chat_id;
        } else if constexpr (std::is_same_v<E, ev::PeerIdentityChanged> ||
                             std::is_same_v<E, ev::PeerVerificationBroken>) {
          out.chat_id = e.user_id;
        } else if constexpr (std::is_same_v<E, ev::PeerDeviceAdded>) {
          out.chat_id = e.user_id;
          out.device_id = e.device_id;
        } else if constexpr (std::is_same_v<E, ev::TransferProgress>) {
          out.message_id = e.message_id;
          out.chat_id = e.chat_id;
          out.transfer = in_range(e.state, TransferState::none);
          out.progress = e.progress;
          out.upload = e.upload;
        } else if constexpr (std::is_same_v<E, ev::HdVariantWanted>) {
          out.message_id = e.message_id;
          out.source_id = e.source_id;
        } else if constexpr (std::is_same_v<E, ev::ButtonPressed>) {
          out.message_id = e.message_id;
          out.chat_id = e.chat_id;
          out.button_id = e.button_id;
        } else if constexpr (std::is_same_v<E, ev::CallSignal>) {
          CallSignalIn call = api::call_signal_in(e.signal);
          out.chat_id = call.peer;
          out.call = std::move(call);
        } else if constexpr (std::is_same_v<E, ev::GroupCallSignal>) {
          GroupCallSignalIn call = api::group_call_signal_in(e.signal, e.chat_id);
          call.from_own_device = e.signal.from_user_id == reader.own_user_id();
          out.chat_id = e.chat_id;
          out.group_call = std::move(call);
        }
      },
      event);
  return out;
}

}  // namespace

namespace fn {

std::expected<Unit, NoError> body(Messenger_events& call) {
  const std::int64_t port = sink_port(call.a1, "event");
  auto end = std::make_shared<StreamEnd>(port);
  // The listener lives in the shared state's own list, so the state outlives every call.
  messenger::facade::listen(
      call.self->handle(),
      [end, port](const messenger::Event& event, const messenger::facade::EventReader& reader) {
        // A failing item is dropped; it never reaches the emitter or stops later items.
        try {
          wire::Encoder out;
          out.u8(static_cast<std::uint8_t>(Action::success));
          wire::put(out, record_of(reader, event));
          post_frame(port, out.take());
        } catch (...) {
        }
      });
  return Unit{};
}

}  // namespace fn
}  // namespace orlind::ffi
