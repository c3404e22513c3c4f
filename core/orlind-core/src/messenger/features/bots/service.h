#pragma once
// The account-service calls about bots and provisioners: one POST under this device's token
// to the messenger's current server, and the signed-out rule of every such call. A 401 with
// the service's unauthorised code marks the messenger signed out (the loggedOut event goes
// out once, to whichever call set the flag first) and tells the engine to stop, every time;
// the caller still gets the error.
#include <google/protobuf/message_lite.h>

#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "account/accounts_client.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/shared.h"
#include "messenger/records/bots/bots.h"

namespace orlind::messenger::bots {

// Posts the engine's stop command; empty for a messenger without an engine.
using StopEngine = std::function<void()>;

void signed_out(Shared& shared, const StopEngine& stop);

template <class Answer>
std::expected<Answer, MessengerError> call_service(Shared& shared, const StopEngine& stop,
                                                   std::string_view path,
                                                   const google::protobuf::MessageLite& request) {
  auto answer = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                    .post_as<Answer>(shared.config().device_token, path, request);
  if (!answer) {
    if (answer.error().signed_out()) signed_out(shared, stop);
    return std::unexpected(MessengerError::from(answer.error()));
  }
  return std::move(*answer);
}

// Asks the service for the account's bots and keeps its answer as the stored list.
std::expected<std::vector<BotInfo>, MessengerError> list_bots(Shared& shared,
                                                              const StopEngine& stop);

}  // namespace orlind::messenger::bots
