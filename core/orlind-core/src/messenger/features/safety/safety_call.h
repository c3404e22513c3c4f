// The account-level requests to the account service made on behalf of the signed-in account
// (reports, blocks, the account's deletion): a protobuf POST under the device token, refused
// for bot accounts before anything is sent. A 401 with the unauthorised code means this device
// was signed out: the messenger is marked logged out (loggedOut goes out once) and its engine
// is told to stop, every time. No store lock is held while the request runs.
#pragma once

#include <google/protobuf/message_lite.h>

#include <expected>
#include <functional>
#include <string_view>

#include "account/accounts_client.h"
#include "messenger/base/holders.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/shared.h"

namespace orlind::messenger::safety {

inline constexpr std::string_view kBotRefused = "bot accounts cannot do this";

// The messenger as the safety operations reach it. Unset functions do nothing (a messenger
// without an engine is never closed and has nothing to wake or stop).
struct SafetyPort {
  Shared& shared;
  std::function<bool()> closed;
  std::function<void()> wake;
  std::function<void()> stop;
  // Who is typing: a blocked user no longer shows as typing. None knows of nobody typing.
  Typing* typing = nullptr;

  bool is_closed() const { return closed && closed(); }
};

// Everything of a safety call after the bot guard; also for calls that have none.
template <class Reply>
std::expected<Reply, MessengerError> account_call(const SafetyPort& port, std::string_view path,
                                                  const google::protobuf::MessageLite& request) {
  Shared& shared = port.shared;
  auto answer = account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
                    .post_as<Reply>(shared.config().device_token, path, request);
  if (!answer) {
    if (answer.error().signed_out()) {
      shared.log_out();
      if (port.stop) port.stop();
    }
    return std::unexpected(MessengerError::from(answer.error()));
  }
  return std::move(*answer);
}

template <class Reply>
std::expected<Reply, MessengerError> safety_call(const SafetyPort& port, std::string_view path,
                                                 const google::protobuf::MessageLite& request) {
  if (port.shared.bot()) return std::unexpected(MessengerError::invalid(std::string(kBotRefused)));
  return account_call<Reply>(port, path, request);
}

}  // namespace orlind::messenger::safety
