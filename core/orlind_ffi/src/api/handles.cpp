// Public handles: the service owns their rules, so the text goes out as given and its
// verdict comes back unchanged.
#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_handle.h"
#include "messenger/facade/account_service.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

// Shared by setting and checking a handle. A refusal by the service is a normal answer with ok
// false and its reason; the error side is kept for calls that gave no verdict.
std::expected<HandleStatus, MessengerError> status_of(
    std::expected<messenger::facade::HandleVerdict, messenger::MessengerError> v) {
  ORLIND_TRY_MAP(convert::error, std::move(v));
  return HandleStatus{.handle = std::move(v->handle),
                      .ok = v->ok,
                      .reason = std::move(v->reason),
                      .next_change_unix = v->next_change_unix};
}

}  // namespace

std::expected<std::string, MessengerError> body(Messenger_my_handle& call) {
  auto mine = messenger::facade::my_handle(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(mine));
  return std::move(*mine);
}

// Setting and checking take the same text and answer the same record, differing only in the facade
// call.
std::expected<HandleStatus, MessengerError> body(Messenger_set_handle& call) {
  return status_of(messenger::facade::set_handle(call.self->handle(), call.a1));
}

std::expected<HandleStatus, MessengerError> body(Messenger_check_handle& call) {
  return status_of(messenger::facade::check_handle(call.self->handle(), call.a1));
}

// Three outcomes: an error if the lookup failed, an empty optional if it found nobody, otherwise
// the match.
std::expected<std::optional<HandleMatch>, MessengerError> body(Messenger_lookup_handle& call) {
  auto found = messenger::facade::lookup_handle(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(found));
  if (!*found) return std::optional<HandleMatch>();
  // The test above has to come first, since these fields are read through the inner optional.
  return HandleMatch{.handle = std::move((*found)->handle),
                     .user_id = std::move((*found)->user_id),
                     .is_bot = (*found)->is_bot};
}

}  // namespace orlind::ffi::fn
