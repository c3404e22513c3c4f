#include "proto/registration.h"

#include "accounts.pb.h"
#include "proto/text.h"

namespace orlind::proto {

bool registration_code_blank(std::string_view code) { return text::is_blank(code); }

std::expected<v1::Register, ProtoError> build_register(const RegisterInput& in) {
  v1::Register r;
  r.set_phone(std::string(in.phone));
  if (registration_code_blank(in.code)) {
    if (in.pow == nullptr) return std::unexpected(refused("proof of work missing"));
    *r.mutable_pow() = *in.pow;
  } else {
    r.set_code(std::string(in.code));
  }
  r.set_device_name(std::string(in.device_name));
  const bool pin = !in.registration_lock.empty() && !in.forgot_pin;
  if (pin) {
    if (in.registration_lock.size() != 32 || in.legacy_registration_lock.size() != 32) {
      return std::unexpected(refused("registration lock keys must be 32 bytes"));
    }
    r.set_registration_lock(std::string(in.registration_lock));
    r.set_legacy_registration_lock(std::string(in.legacy_registration_lock));
  }
  r.set_src(text::trim_cut(in.src, kMaxSrcChars));
  r.set_forgot_pin(in.forgot_pin);
  r.set_register_mode(in.registration_flag ? 2 : 1);
  if (in.previous_device_id != 0 && !in.previous_device_token.empty()) {
    r.set_previous_device_id(in.previous_device_id);
    r.set_previous_device_token(std::string(in.previous_device_token));
  }
  r.set_login_hint(std::string(in.login_hint));
  return r;
}

std::expected<RecoveryOutcome, ProtoError> read_recovery_status(const v1::RecoveryStatus& s) {
  RecoveryOutcome out;
  out.ready_at_ms = s.ready_at_ms();
  switch (s.state()) {
    case 2:
      out.state = RecoveryState::Cancelled;
      break;
    case 3:
      if (!s.has_registered()) {
        return std::unexpected(
            ProtoError{ProtoErrorKind::Malformed, "recovery done without credentials"});
      }
      out.state = RecoveryState::Done;
      out.registered = &s.registered();
      break;
    default:
      out.state = RecoveryState::Pending;
      break;
  }
  return out;
}

}  // namespace orlind::proto
