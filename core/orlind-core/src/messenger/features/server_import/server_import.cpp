/*
 * Sends the requests for the held history offer and turns their answers into results. The chain is
 * clear, then send, which takes its address from url and a new agent for each request; an
 * unwelcome status goes on to server_error. The import's end enters through imported, which fills
 * in the messenger's own address, token and dialling state.
 */
#include "messenger/features/server_import/server_import.h"

#include "account/api_error.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/shared.h"

namespace orlind::messenger::server_import {

namespace {

// The token's copy in the request goes with it.
struct WipedRequest {
  net::dial::HttpRequest req;
  ~WipedRequest() {
    // Runs on each way out of send, a failed request included, and covers all header values.
    for (auto& [name, value] : req.headers) crypto::wipe(value);
  }
};

}  // namespace

net::dial::HttpAgent agent(net::DialState& state) {
  net::dial::HttpConfig config;
  config.state = &state;
  config.connect_timeout = std::chrono::seconds(15);
  config.overall_timeout = std::chrono::seconds(60);
  // clear relies on this: a 404 has to reach it as a status, not as an HttpError.
  config.error_statuses_are_answers = true;
  return net::dial::http_agent(config, {});
}

// Both "host" and "host//" give "host/v1/backup/import", so the slashes are never doubled.
std::string url(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return std::string(base_url) + std::string(kPath);
}

std::expected<net::dial::HttpResponse, net::dial::HttpError> send(std::string_view method,
                                                                  std::string_view base_url,
                                                                  std::string_view device_token,
                                                                  net::DialState& state) {
  WipedRequest w;
  w.req.method = std::string(method);
  w.req.url = url(base_url);
  w.req.headers.emplace_back("Authorization", "Bearer " + std::string(device_token));
  w.req.carries_secret = true;
  return agent(state).send(w.req);
}

std::expected<void, MessengerError> clear(std::string_view base_url, std::string_view device_token,
                                          net::DialState& state) {
  auto answer = send("DELETE", base_url, device_token, state);
  if (!answer) return std::unexpected(MessengerError::network(answer.error().message));
  const unsigned status = answer->status();
  // A DELETE repeated after a lost answer may find nothing and get 404, which still ends in
  // success.
  if (status == 200 || status == 204 || status == 404) return {};
  return std::unexpected(server_error(status, *answer));
}

MessengerError server_error(unsigned status, net::dial::HttpResponse& response) {
  auto body = response.read_all(kMaxAnswerBytes);
  // This is a view into body, which must live until from_answer has read it.
  const std::string_view text = body ? std::string_view(*body) : std::string_view();
  return MessengerError::from(
      account::accounts::ApiError::from_answer(static_cast<std::uint16_t>(status), text));
}

bool final_failure(history::FailReason reason) {
  using R = history::FailReason;
  switch (reason) {
    case R::expired:
    case R::damaged:
    case R::account:
    case R::timeout:
      return true;
    case R::signed_out:
    case R::refused:
    case R::storage:
    case R::other:
      return false;
  }
  // Reached only by a value outside the named reasons, which counts as not final.
  return false;
}

void imported(Shared& shared) {
  (void)clear(shared.server_url(), shared.config().device_token, shared.dial_state());
}

}  // namespace orlind::messenger::server_import
