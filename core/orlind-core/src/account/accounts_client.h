// The REST client of the account service: protobuf bodies posted to a base URL followed by
// "/v1" and a path, over the dialling layer's HTTP agent.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "account/api_error.h"
#include "account/pow.h"
#include "account/register.h"
#include "accounts.pb.h"
#include "directory.pb.h"
#include "errors.pb.h"
#include "net/dial/http_agent.h"
#include "util/expected.h"

namespace orlind::account::accounts {

inline constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
inline constexpr std::chrono::seconds kRequestTimeout{30};
inline constexpr std::string_view kContentType = "application/x-protobuf";
// The most phone numbers one contact lookup request carries.
inline constexpr std::size_t kLookupBatch = 500;

// Encodes a request body, given the proof of work of this attempt when one was made.
using BodyBuilder = std::function<std::string(const v1::PowSolution* pow)>;

class AccountsClient {
 public:
  // One base URL, trailing "/" removed. The connections are made with `state`'s pins and TLS
  // context and it remembers which candidate answered; it must outlive the client. Without
  // one nothing is pinned or remembered.
  static AccountsClient create(std::string_view base_url, net::DialState* state = nullptr);
  // The primary and its fallbacks, cleaned, empty and repeated entries dropped (one empty entry
  // when nothing is left), starting at the candidate that last answered for the primary.
  static AccountsClient with_fallbacks(std::string_view primary,
                                       const std::vector<std::string>& fallbacks,
                                       net::DialState* state = nullptr);

  const std::vector<std::string>& candidates() const { return candidates_; }
  std::size_t current_index() const { return index_; }
  const std::string& current_url() const { return candidates_[index_]; }
  void set_pow_limits(PowLimits limits) { pow_ = std::move(limits); }

  // A challenge from one candidate; changes neither the current index nor anything else.
  std::expected<v1::PowChallenge, ApiError> challenge_at(std::string_view candidate) const;

  // One POST to the current URL with "Authorization: Bearer <token>". Never another URL.
  template <class Answer>
  std::expected<Answer, ApiError> post_as(std::string_view token, std::string_view path,
                                          const google::protobuf::MessageLite& request) const {
    Answer answer;
    ORLIND_TRY(post_into(token, path, request, answer));
    return answer;
  }
  std::expected<void, ApiError> post_into(std::string_view token, std::string_view path,
                                          const google::protobuf::MessageLite& request,
                                          google::protobuf::Message& answer) const;

  // One GET of the current URL + "/v1" + `path`, without a token; the answer is read and
  // decoded like a POST's.
  std::expected<void, ApiError> get_into(std::string_view path,
                                         google::protobuf::Message& answer) const;

  // The account's devices as the service lists them (an empty request under the token).
  std::expected<v1::DeviceList, ApiError> list_devices(std::string_view token) const;
  // Asks the service to revoke one of the account's devices; the remaining devices.
  std::expected<v1::DeviceList, ApiError> revoke_device(std::string_view token,
                                                        std::uint32_t device_id) const;

  // Finds the accounts registered under phone numbers. Empty and repeated numbers are dropped;
  // the rest go out in requests of at most kLookupBatch numbers, and the matches of all of
  // them come back in request order. Nothing is asked for an empty list.
  std::expected<std::vector<v1::ContactMatch>, ApiError> lookup_contacts(
      std::string_view token, const std::vector<std::string>& phones) const;

  // A request without a token over the candidates in turn, starting at the current one and
  // moving on only after failures to reach a candidate at all; remembers which one answered.
  // With `with_pow` every attempt first solves a challenge of the same candidate. `lock`
  // receives the registration-lock details of an error answer.
  template <class Answer>
  std::expected<Answer, ApiError> request(std::string_view path, bool with_pow,
                                          const BodyBuilder& body,
                                          std::optional<v1::RegistrationLockInfo>* lock = nullptr) {
    Answer answer;
    ORLIND_TRY(request_into(path, with_pow, body, answer, lock));
    return answer;
  }
  // Registers this device: derives the PIN keys first when a PIN is given (a PIN of the wrong
  // form ends the call before any request), then runs the request above on "/accounts/register"
  // with a proof of work on every attempt when the code is blank.
  std::expected<v1::Registered, RegisterError> register_request(
      std::string_view phone, std::string_view code, std::string_view device_name,
      std::optional<std::string_view> pin, std::string_view src, bool forgot_pin,
      const LoginDevice& login);

  std::expected<void, ApiError> request_into(std::string_view path, bool with_pow,
                                             const BodyBuilder& body,
                                             google::protobuf::Message& answer,
                                             std::optional<v1::RegistrationLockInfo>* lock);

 private:
  AccountsClient(std::vector<std::string> candidates, net::DialState* state);
  void remember(const std::string& first, const std::string& good) const;

  // One POST and its answer: the body of a 200, or the error. `retry` tells whether a
  // failure to get an answer may move the request to the next candidate.
  std::expected<std::string, ApiError> post(const std::string& url, std::optional<std::string_view> token,
                                            std::string& body, bool* retry,
                                            std::optional<v1::RegistrationLockInfo>* lock) const;

  std::vector<std::string> candidates_;  // never empty
  std::size_t index_ = 0;
  bool next_url_ = false;
  net::DialState* state_;
  net::dial::HttpAgent agent_;
  PowLimits pow_{};
};

}  // namespace orlind::account::accounts
