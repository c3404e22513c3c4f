// Public handles: the service owns their rules, so the text goes out as given and its
// verdict comes back unchanged.
#include "account/accounts_client.h"
#include "api/bodies.h"
#include "api/convert.h"
#include "directory.pb.h"
#include "messenger/messenger_error.h"
#include "messenger/shared.h"

namespace orlind::ffi::fn {
namespace {

template <class Answer>
std::expected<Answer, MessengerError> ask(objects::Messenger& m, std::string_view path,
                                          const google::protobuf::MessageLite& request) {
  messenger::Shared& shared = *m.shared;
  auto answer = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                    .post_as<Answer>(shared.config().device_token, path, request);
  if (!answer) {
    if (answer.error().signed_out()) shared.log_out();
    return std::unexpected(convert::error(messenger::MessengerError::from(answer.error())));
  }
  return std::move(*answer);
}

template <class Request>
Request naming(const std::string& handle) {
  Request r;
  r.set_handle(handle);
  return r;
}

}  // namespace

std::expected<std::string, MessengerError> body(Messenger_my_handle& call) {
  // An empty message encodes to the empty body.
  auto mine = ask<v1::MyHandleResponse>(*call.self, "/handles/me", v1::CheckHandleRequest());
  if (!mine) return std::unexpected(std::move(mine.error()));
  return std::move(*mine->mutable_handle());
}

std::expected<HandleStatus, MessengerError> body(Messenger_set_handle& call) {
  auto set = ask<v1::SetHandleResponse>(*call.self, "/handles/set",
                                        naming<v1::SetHandleRequest>(call.a1));
  if (!set) return std::unexpected(std::move(set.error()));
  return HandleStatus{.handle = std::move(*set->mutable_handle()),
                      .ok = set->reason().empty(),
                      .reason = std::move(*set->mutable_reason()),
                      .next_change_unix = set->next_change_unix()};
}

std::expected<HandleStatus, MessengerError> body(Messenger_check_handle& call) {
  auto check = ask<v1::CheckHandleResponse>(*call.self, "/handles/check",
                                            naming<v1::CheckHandleRequest>(call.a1));
  if (!check) return std::unexpected(std::move(check.error()));
  return HandleStatus{.handle = std::move(*check->mutable_handle()),
                      .ok = check->available(),
                      .reason = std::move(*check->mutable_reason()),
                      .next_change_unix = 0};
}

std::expected<std::optional<HandleMatch>, MessengerError> body(Messenger_lookup_handle& call) {
  auto found = ask<v1::LookupHandleResponse>(*call.self, "/handles/lookup",
                                             naming<v1::LookupHandleRequest>(call.a1));
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->user_id().empty()) return std::optional<HandleMatch>();
  return HandleMatch{.handle = std::move(*found->mutable_handle()),
                     .user_id = std::move(*found->mutable_user_id()),
                     .is_bot = found->bot()};
}

}  // namespace orlind::ffi::fn
