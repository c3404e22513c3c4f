#include "account/api_error.h"

#include "proto/codec.h"
#include "proto/error_reply.h"

namespace orlind::account::accounts {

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
