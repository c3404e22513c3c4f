// The registration request's inputs, its body and its error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/api_error.h"
#include "crypto/secret_bytes.h"

namespace orlind::v1 {
class PowSolution;
class RegistrationLockInfo;
}  // namespace orlind::v1

namespace orlind::account::accounts {

// The sign-in details of a registration; all empty for a plain one.
struct LoginDevice {
  std::string login_hint;
  std::uint32_t previous_device_id = 0;  // read only with a token
  std::optional<std::string> previous_device_token;
  std::uint32_t login_mode = 0;  // 0: not sent
};

struct RegisterError {
  ApiError error;
  std::optional<v1::RegistrationLockInfo> lock;  // when the error answer carried it
};

inline constexpr std::size_t kMaxSrcChars = 64;

struct RegisterFields {
  std::string_view phone{};
  std::string_view code{};  // sent as given; blank means a proof of work goes instead
  std::string_view device_name{};
  // Both present, or neither: the PIN keys under the current and the earlier lock label.
  const crypto::Key32* lock_key = nullptr;
  const crypto::Key32* earlier_lock_key = nullptr;
  std::string_view src{};
  bool forgot_pin = false;
  const LoginDevice* login = nullptr;
};

// The encoded `Register` body; each field only when non-empty, true or non-zero. The
// caller wipes it after use: it holds the PIN keys.
std::string encode_register(const RegisterFields& fields, const v1::PowSolution* pow);

}  // namespace orlind::account::accounts
