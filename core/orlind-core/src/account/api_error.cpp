#include "account/api_error.h"

#include "proto/codec.h"
#include "proto/error_reply.h"

namespace orlind::account::accounts {
namespace {

ApiError::Refusal refusal_of(std::uint16_t status, v1::Error::Code code, std::string_view words) {
  using R = ApiError::Refusal;
  if (status == 401 && words == "wrong pin") return R::wrong_pin;
  if (status == 409 && words == "approval needed") return R::approval_needed;
  if (status == 429 && words == "pin locked") return R::pin_locked;
  if (code == v1::Error::RateLimited && words.find("daily") != std::string_view::npos)
    return R::daily_limit;
  return R::unnamed;
}

}  // namespace

ApiError ApiError::server(std::uint16_t status, v1::Error::Code code, std::string message,
                          std::uint32_t retry_after_s) {
  const Refusal refusal = refusal_of(status, code, message);
  return {Kind::Server, std::move(message), status, code, retry_after_s, refusal};
}

ApiError ApiError::from_answer(std::uint16_t status, std::string_view body,
                               std::optional<v1::RegistrationLockInfo>* lock) {
  auto error = proto::decode<v1::Error>(body);
  if (!error) return server(status, v1::Error::Unspecified, {}, 0);
  if (lock != nullptr && error->has_registration_lock()) *lock = error->registration_lock();
  return server(status, proto::error_code(*error), std::move(*error->mutable_message()),
                error->retry_after_s());
}

std::string ApiError::text() const {
  switch (kind) {
    case Kind::Network: return "network error: " + message;
    case Kind::BadResponse: return "bad response: " + message;
    case Kind::Server: break;
  }
  return "server error " + std::to_string(status) + ": " + proto::error_code_text(code) + " " +
         message;
}

}  // namespace orlind::account::accounts
