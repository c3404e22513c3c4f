// The field rules of registration and recovery bodies.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "proto/error.h"

namespace orlind::v1 {
class PowSolution;
class RecoveryStatus;
class Register;
class Registered;
}  // namespace orlind::v1

namespace orlind::proto {

inline constexpr std::size_t kMaxSrcChars = 64;

struct RegisterInput {
  std::string_view phone{};
  std::string_view code{};          // as entered; blank means the proof of work is sent
  std::string_view device_name{};
  const v1::PowSolution* pow = nullptr;  // required when the code is blank
  // Both PIN keys are 32 bytes, present only when the user entered a PIN.
  std::string_view registration_lock{};
  std::string_view legacy_registration_lock{};
  std::string_view src{};
  bool forgot_pin = false;
  bool registration_flag = false;
  std::uint32_t previous_device_id = 0;
  std::string_view previous_device_token{};
  std::string_view login_hint{};
};

bool registration_code_blank(std::string_view code);

std::expected<v1::Register, ProtoError> build_register(const RegisterInput& input);

enum class RecoveryState { Pending, Cancelled, Done };

struct RecoveryOutcome {
  RecoveryState state = RecoveryState::Pending;
  std::int64_t ready_at_ms = 0;
  const v1::Registered* registered = nullptr;  // with Done
};

std::expected<RecoveryOutcome, ProtoError> read_recovery_status(const v1::RecoveryStatus& status);

}  // namespace orlind::proto
