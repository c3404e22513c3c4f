#include "proto/error_reply.h"

#include <algorithm>

#include "proto/codec.h"

namespace orlind::proto {

using Code = v1::Error::Code;

Code error_code_of(int value) {
  return v1::Error::Code_IsValid(value) ? static_cast<Code>(value) : v1::Error::Unspecified;
}

Code error_code(const v1::Error& error) { return error_code_of(error.code()); }

std::string error_code_text(int value) {
  if (v1::Error::Code_IsValid(value)) return v1::Error::Code_Name(static_cast<Code>(value));
  return std::to_string(value);
}

HttpFailure classify_http_failure(int status, std::string_view body) {
  HttpFailure f;
  f.status = status;
  if (auto decoded = decode<v1::Error>(body)) {
    f.code = error_code(*decoded);
    f.message = decoded->message();
    f.retry_after_s = decoded->retry_after_s();
    if (decoded->has_registration_lock()) f.registration_lock = decoded->registration_lock();
  }
  const Code code = f.code.value_or(v1::Error::Unspecified);
  const bool has_code = f.code.has_value();
  using K = HttpFailureKind;
  if (status == 401 && f.message == "wrong pin") {
    f.kind = K::WrongPin;
  } else if (status == 409 && f.message == "approval needed") {
    f.kind = K::ApprovalNeeded;
  } else if (status == 429 && f.message == "pin locked") {
    f.kind = K::PinLocked;
  } else if (status == 409 && has_code &&
             (code == v1::Error::Unspecified || code == v1::Error::Blocked)) {
    f.kind = K::Conflict;
  } else if (status == 404 || (has_code && code == v1::Error::NotFound)) {
    f.kind = K::NotFound;
  } else if (status == 401 || (has_code && code == v1::Error::Unauthorized)) {
    f.kind = K::Unauthorized;
  } else if (status == 429 || (has_code && code == v1::Error::RateLimited)) {
    f.kind = K::RateLimited;
  } else if (status == 403 || (has_code && code == v1::Error::Blocked)) {
    f.kind = K::Blocked;
  } else if (status == 400 || (has_code && code == v1::Error::BadRequest)) {
    f.kind = K::BadRequest;
  } else {
    f.kind = K::Server;
  }
  if (f.message.empty()) f.message = "server error " + std::to_string(status);
  return f;
}

SendErrorVerdict classify_send_error(const v1::Error& error) {
  SendErrorVerdict v;
  switch (error_code(error)) {
    case v1::Error::Unspecified:
    case v1::Error::RateLimited:
    case v1::Error::Internal:
      v.action = SendErrorAction::Retry;
      v.wait_s = error.retry_after_s() == 0 ? kDefaultRetryAfterS : error.retry_after_s();
      break;
    case v1::Error::StaleDevices: {
      v.action = SendErrorAction::RefreshDevices;
      auto add = [&](const v1::DeviceAddress& a) {
        if (a.user_id().empty()) return;
        if (std::find(v.stale_users.begin(), v.stale_users.end(), a.user_id()) ==
            v.stale_users.end()) {
          v.stale_users.push_back(a.user_id());
        }
      };
      for (const auto& a : error.missing_devices()) add(a);
      for (const auto& a : error.unknown_devices()) add(a);
      break;
    }
    default:
      v.action = SendErrorAction::Fail;
      break;
  }
  return v;
}

SessionErrorVerdict read_session_error(v1::ClientFrame::BodyCase request, const v1::Error& error) {
  using CB = v1::ClientFrame::BodyCase;
  SessionErrorVerdict v;
  const Code code = error_code(error);
  const bool token_request = request == CB::kHello || request == CB::kKeysUpload ||
                             request == CB::kPushTokenUpload || request == CB::kRouteKeyUpload;
  if (code == v1::Error::Unauthorized && token_request) {
    v.text = "device token rejected";
  } else if (code == v1::Error::Blocked && request == CB::kKeysUpload) {
    v.text = "blocked";
  } else if (code == v1::Error::BadRequest && request == CB::kRouteKeyUpload) {
    v.route_keys_unsupported = true;
  }
  return v;
}

bool is_final_group_error(const v1::Error& error) {
  switch (error_code(error)) {
    case v1::Error::BadRequest:
    case v1::Error::NotFound:
    case v1::Error::TooLarge:
    case v1::Error::Blocked:
      return true;
    default:
      return false;
  }
}

}  // namespace orlind::proto
