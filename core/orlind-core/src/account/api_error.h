// The error of the account service's REST calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors.pb.h"

namespace orlind::account::accounts {

struct ApiError {
  enum class Kind {
    Network,      // no answer, or the answer's body could not be read (also: over the limit)
    BadResponse,  // an answer that did not decode
    Server,       // an answer with a status other than 200
  };

  // The refusals that the service names only in its words, where a caller acts on which one
  // it is. The words are read once, where the refusal is made: compared whole, byte for byte,
  // with their status; a rate limit for the rest of the day has "daily" in its words.
  enum class Refusal : std::uint8_t {
    unnamed,
    wrong_pin,
    approval_needed,
    pin_locked,
    daily_limit
  };

  Kind kind = Kind::Network;
  // Network and BadResponse: what failed. Server: the service's message.
  std::string message;
  // Server only.
  std::uint16_t status = 0;
  v1::Error::Code code = v1::Error::Unspecified;
  std::uint32_t retry_after_s = 0;
  Refusal refusal = Refusal::unnamed;

  static ApiError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static ApiError bad_response(std::string text) { return {Kind::BadResponse, std::move(text)}; }
  static ApiError server(std::uint16_t status, v1::Error::Code code, std::string message,
                         std::uint32_t retry_after_s);

  // An answer of `status` (not 200) whose body should be an `Error`. A body that does not
  // decode gives code Unspecified and an empty message; codes above 10 read as Unspecified.
  // `lock`, when given, receives the answer's registration-lock details.
  static ApiError from_answer(std::uint16_t status, std::string_view body,
                              std::optional<v1::RegistrationLockInfo>* lock = nullptr);

  // "network error: ...", "bad response: ...", "server error 429: RateLimited slow down".
  std::string text() const;

  // The service signed this device out (status 401, code Unauthorized).
  bool signed_out() const {
    return kind == Kind::Server && status == 401 && code == v1::Error::Unauthorized;
  }

  bool operator==(const ApiError&) const = default;
};

}  // namespace orlind::account::accounts
