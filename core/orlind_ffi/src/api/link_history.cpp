// The history transfer from the call interface: approving a new own device with or without
// this device's chat history, the stream of the transfer's status, the status now, and the
// dismissal of a transfer.
#include <memory>

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_handle.h"
#include "api/messenger_port.h"
#include "call/frames.h"
#include "call/post.h"
#include "messenger/facade/devices.h"
#include "messenger/facade/history.h"
#include "util/expected.h"
#include "wire/codec.h"

namespace orlind::ffi {

namespace {

HistoryTransferStatus record_of(const messenger::history::Status& s) {
  HistoryTransferStatus out;
  out.direction = s.direction == messenger::history::Direction::send ? HistoryDirection::send
                                                                     : HistoryDirection::receive;
  out.stage = static_cast<HistoryStage>(static_cast<std::uint8_t>(s.stage));
  out.progress = s.progress;
  out.chats = s.chats;
  out.messages = s.messages;
  out.error = s.error;
  return out;
}

}  // namespace

namespace fn {

std::expected<std::uint32_t, MessengerError> body(history_approve_link_with_history& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto id = messenger::facade::approve_link(*call.self->core, call.a1, call.a2, call.a3);
  ORLIND_TRY_MAP(convert::error, std::move(id));
  return *id;
}

std::expected<Unit, NoError> body(history_history_events& call) {
  const std::int64_t port = sink_port(call.a1, "history");
  // Listeners stay for the shared state's life; an item the app cannot take is dropped.
  messenger::facade::listen_history(call.self->handle(),
                                    [port](const messenger::history::Status& status) {
                                      try {
                                        wire::Encoder out;
                                        out.u8(static_cast<std::uint8_t>(Action::success));
                                        wire::put(out, record_of(status));
                                        post_frame(port, out.take());
                                      } catch (...) {
                                      }
                                    });
  return Unit{};
}

std::expected<std::optional<HistoryTransferStatus>, MessengerError> body(
    history_history_transfer_status& call) {
  auto status = messenger::facade::history_status(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(status));
  if (!*status) return std::optional<HistoryTransferStatus>();
  return std::optional(record_of(**status));
}

std::expected<Unit, MessengerError> body(history_dismiss_history_transfer& call) {
  return api::unit_answer(messenger::facade::dismiss_history(call.self->handle()));
}

}  // namespace fn
}  // namespace orlind::ffi
