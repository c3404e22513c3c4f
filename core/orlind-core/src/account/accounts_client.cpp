#include "account/accounts_client.h"

#include <algorithm>
#include <unordered_set>

#include "accounts.pb.h"
#include "crypto/secret_bytes.h"
#include "directory.pb.h"
#include "errors.pb.h"
#include "net/dial_state.h"
#include "net/endpoints/endpoints.h"
#include "proto/codec.h"
#include "util/expected.h"

namespace orlind::account::accounts {
namespace {

using net::dial::HttpError;
using net::dial::HttpErrorKind;

net::dial::HttpAgent make_agent(net::DialState* state) {
  net::dial::HttpConfig config;
  config.state = state;
  config.connect_timeout = kRequestTimeout;
  config.overall_timeout = kRequestTimeout;
  config.error_statuses_are_answers = true;
  return net::dial::http_agent(config, {});
}

// Failures that never reached a server: an unusable URL, a name that does not resolve, a
// connection or TLS set-up that failed (time-outs of those included). A reset, a time-out
// after the request went out or a broken answer may mean the request was taken in.
bool in_retry_class(const HttpError& e) {
  return e.kind == HttpErrorKind::bad_url || e.kind == HttpErrorKind::connect;
}

std::string without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

// Wipes a buffer that held a body or a token when the scope ends.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { crypto::wipe(text); }
};

std::expected<void, ApiError> decode_answer(std::string& body, google::protobuf::Message& answer) {
  WipeOnExit wipe{body};
  if (auto ok = proto::decode_into(answer, body); !ok) {
    return std::unexpected(ApiError::bad_response(ok.error().message));
  }
  return {};
}

}  // namespace

AccountsClient::AccountsClient(std::vector<std::string> candidates, net::DialState* state)
    : candidates_(std::move(candidates)), state_(state), agent_(make_agent(state)) {
  if (candidates_.empty()) candidates_.emplace_back();
}

AccountsClient AccountsClient::create(std::string_view base_url, net::DialState* state) {
  return AccountsClient({without_trailing_slashes(base_url)}, state);
}

AccountsClient AccountsClient::with_fallbacks(std::string_view primary,
                                              const std::vector<std::string>& fallbacks,
                                              net::DialState* state) {
  AccountsClient client(net::Endpoints(primary, fallbacks).urls(), state);
  if (auto good = state ? state->last_good().get(client.candidates_.front()) : std::nullopt) {
    for (std::size_t i = 0; i < client.candidates_.size(); ++i) {
      if (client.candidates_[i] == *good) client.index_ = i;
    }
  }
  return client;
}

void AccountsClient::remember(const std::string& first, const std::string& good) const {
  if (state_) state_->last_good().set(first, good);
}

std::expected<std::string, ApiError> AccountsClient::post(
    const std::string& url, std::optional<std::string_view> token, std::string& body, bool* retry,
    std::optional<v1::RegistrationLockInfo>* lock) const {
  net::dial::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.emplace_back("Content-Type", std::string(kContentType));
  if (token) request.headers.emplace_back("Authorization", "Bearer " + std::string(*token));
  request.body = std::move(body);
  WipeOnExit wipe_body{request.body};
  struct WipeHeaders {
    net::HttpHeaders& headers;
    ~WipeHeaders() {
      for (auto& [name, value] : headers) crypto::wipe(value);
    }
  } wipe_headers{request.headers};

  if (retry != nullptr) *retry = false;
  auto response = agent_.send(request);
  if (!response) {
    if (retry != nullptr) *retry = in_retry_class(response.error());
    return std::unexpected(ApiError::network(std::move(response.error().message)));
  }
  auto answer = response->read_all(kMaxAnswerBytes);
  if (!answer) return std::unexpected(ApiError::network(std::move(answer.error().message)));
  if (response->status() == 200) return std::move(*answer);
  WipeOnExit wipe_answer{*answer};
  return std::unexpected(
      ApiError::from_answer(static_cast<std::uint16_t>(response->status()), *answer, lock));
}

std::expected<v1::PowChallenge, ApiError> AccountsClient::challenge_at(
    std::string_view candidate) const {
  std::string body;  // an all-default challenge encodes as nothing
  auto answer = post(std::string(candidate) + "/v1/accounts/challenge", std::nullopt, body,
                     nullptr, nullptr);
  ORLIND_TRY(answer);
  v1::PowChallenge challenge;
  ORLIND_TRY(decode_answer(*answer, challenge));
  return challenge;
}

std::expected<void, ApiError> AccountsClient::post_into(std::string_view token,
                                                        std::string_view path,
                                                        const google::protobuf::MessageLite& request,
                                                        google::protobuf::Message& answer) const {
  std::string body = proto::encode(request);
  auto got = post(current_url() + "/v1" + std::string(path), token, body, nullptr, nullptr);
  ORLIND_TRY(got);
  return decode_answer(*got, answer);
}

std::expected<void, ApiError> AccountsClient::get_into(std::string_view path,
                                                       google::protobuf::Message& answer) const {
  net::dial::HttpRequest request;
  request.method = "GET";
  request.url = current_url() + "/v1" + std::string(path);
  auto response = agent_.send(request);
  if (!response) return std::unexpected(ApiError::network(std::move(response.error().message)));
  auto body = response->read_all(kMaxAnswerBytes);
  if (!body) return std::unexpected(ApiError::network(std::move(body.error().message)));
  if (response->status() != 200) {
    WipeOnExit wipe{*body};
    return std::unexpected(ApiError::from_answer(static_cast<std::uint16_t>(response->status()), *body));
  }
  return decode_answer(*body, answer);
}

std::expected<v1::DeviceList, ApiError> AccountsClient::list_devices(std::string_view token) const {
  std::string empty;
  auto got = post(current_url() + "/v1/devices/list", token, empty, nullptr, nullptr);
  ORLIND_TRY(got);
  v1::DeviceList list;
  ORLIND_TRY(decode_answer(*got, list));
  return list;
}

std::expected<v1::DeviceList, ApiError> AccountsClient::revoke_device(
    std::string_view token, std::uint32_t device_id) const {
  v1::RevokeDeviceRequest request;
  request.set_device_id(device_id);
  return post_as<v1::DeviceList>(token, "/devices/revoke", request);
}

std::expected<std::vector<v1::ContactMatch>, ApiError> AccountsClient::lookup_contacts(
    std::string_view token, const std::vector<std::string>& phones) const {
  std::vector<std::string_view> wanted;
  std::unordered_set<std::string_view> seen;
  for (const std::string& phone : phones) {
    if (!phone.empty() && seen.insert(phone).second) wanted.push_back(phone);
  }
  std::vector<v1::ContactMatch> matches;
  for (std::size_t at = 0; at < wanted.size(); at += kLookupBatch) {
    v1::LookupContactsRequest request;
    const std::size_t end = std::min(wanted.size(), at + kLookupBatch);
    for (std::size_t i = at; i < end; ++i) request.add_phones(std::string(wanted[i]));
    auto answer = post_as<v1::LookupContactsResponse>(token, "/contacts/lookup", request);
    ORLIND_TRY(std::move(answer));
    for (auto& m : *answer->mutable_matches()) matches.push_back(std::move(m));
  }
  return matches;
}

std::expected<void, ApiError> AccountsClient::request_into(
    std::string_view path, bool with_pow, const BodyBuilder& body,
    google::protobuf::Message& answer, std::optional<v1::RegistrationLockInfo>* lock) {
  const std::size_t n = candidates_.size();
  const std::size_t start = index_;
  const std::string& first = candidates_.front();
  for (std::size_t attempt = 0; attempt < n; ++attempt) {
    const std::size_t i = (start + attempt) % n;
    const std::string& candidate = candidates_[i];
    next_url_ = true;

    std::expected<std::string, ApiError> result;
    std::optional<v1::PowSolution> pow;
    if (with_pow) {
      auto challenge = challenge_at(candidate);
      if (!challenge) {
        result = std::unexpected(challenge.error());
      } else {
        auto solved = solve_pow(*challenge, pow_);
        // The candidate answered; a challenge that cannot be met ends the request there.
        if (!solved) {
          index_ = i;
          remember(first, candidate);
          return std::unexpected(solved.error());
        }
        pow = std::move(*solved);
      }
    }
    if (!with_pow || pow) {
      std::string encoded = body(pow ? &*pow : nullptr);
      bool retry = false;
      result = post(candidate + "/v1" + std::string(path), std::nullopt, encoded, &retry, lock);
      if (!result && !retry) next_url_ = false;
    }

    if (result || result.error().kind != ApiError::Kind::Network) {
      index_ = i;
      remember(first, candidate);
      ORLIND_TRY(result);
      return decode_answer(*result, answer);
    }
    index_ = (i + 1) % n;
    if (attempt + 1 == n || !next_url_) {
      remember(first, candidates_[index_]);
      return std::unexpected(result.error());
    }
  }
  return std::unexpected(ApiError::network("no candidate"));  // n >= 1: not reached
}

}  // namespace orlind::account::accounts
