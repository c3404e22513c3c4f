// Reading the service's Error: code mapping, HTTPS failure classes, requesters' verdicts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.pb.h"
#include "frames.pb.h"

namespace orlind::proto {

// Any number outside the enumeration reads as Unspecified.
v1::Error::Code error_code(const v1::Error& error);
v1::Error::Code error_code_of(int value);

// The code's name, or its bare number when it is not a value of the enumeration.
std::string error_code_text(int value);

enum class HttpFailureKind {
  WrongPin,
  ApprovalNeeded,
  PinLocked,
  Conflict,
  NotFound,
  Unauthorized,
  RateLimited,
  Blocked,
  BadRequest,
  Server,
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::Server;
  int status = 0;
  std::optional<v1::Error::Code> code;  // absent when the body did not decode
  std::string message;                  // the service's text, or "server error <status>"
  std::uint32_t retry_after_s = 0;
  std::optional<v1::RegistrationLockInfo> registration_lock;
};

// A failed account-service call (any status but 200) with its raw body.
HttpFailure classify_http_failure(int status, std::string_view body);

// What a send of envelopes does with an Error answer.
enum class SendErrorAction { Retry, Fail, RefreshDevices };

struct SendErrorVerdict {
  SendErrorAction action = SendErrorAction::Fail;
  std::uint32_t wait_s = 0;               // with Retry
  std::vector<std::string> stale_users;   // with RefreshDevices, each user once
};

SendErrorVerdict classify_send_error(const v1::Error& error);

// What a session request makes of an Error answer where the protocol fixes it: Unauthorized
// to the hello, key upload, push token or route key ends with "device token rejected", Blocked
// to the key upload with "blocked"; BadRequest to the route key upload means the service has
// no route keys (not tried again for a day). `text` is empty where the requester decides.
struct SessionErrorVerdict {
  std::string text;
  bool route_keys_unsupported = false;
};
SessionErrorVerdict read_session_error(v1::ClientFrame::BodyCase request, const v1::Error& error);
inline constexpr std::uint32_t kRouteKeyRetryS = 24 * 3600;

// Group operations, group posts and the account-group-key step give up on these codes and
// try every other code again after kGroupRetryDelayS.
bool is_final_group_error(const v1::Error& error);
inline constexpr std::uint32_t kGroupRetryDelayS = 3;
inline constexpr std::uint32_t kDefaultRetryAfterS = 5;

}  // namespace orlind::proto
