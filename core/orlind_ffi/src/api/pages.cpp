// A page of a chat's main thread, the conference cards of group chats and the search of
// message texts.

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/chats.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

// The closed check comes first, so a closed messenger answers its own error before the facade is
// called. A handle without an engine passes the check and reads through its engineless messenger.
std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_list_messages& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  // An absent `a2` goes on as nullopt and an empty string as a present, empty view. The view
  // borrows from `call`, which outlives this call.
  auto page = messenger::facade::list_messages(
      call.self->handle(), call.a1,
      call.a2 ? std::optional<std::string_view>(*call.a2) : std::nullopt, call.a3);
  ORLIND_TRY_MAP(convert::error, std::move(page));
  return convert::messages(std::move(*page));
}

std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_conference_cards& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto cards = messenger::facade::conference_cards(call.self->handle(), call.a1, call.a2, call.a3);
  // A failure leaves here with the converted error, so `cards` holds a value below.
  ORLIND_TRY_MAP(convert::error, std::move(cards));
  return convert::messages(std::move(*cards));
}

std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_search_messages& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto found = messenger::facade::search_messages(
      call.self->handle(), call.a1,
      call.a2 ? std::optional<std::string_view>(*call.a2) : std::nullopt, call.a3);
  ORLIND_TRY_MAP(convert::error, std::move(found));
  return convert::messages(std::move(*found));
}

}  // namespace orlind::ffi::fn
