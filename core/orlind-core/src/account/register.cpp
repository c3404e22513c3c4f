#include "account/register.h"

#include "account/accounts_client.h"
#include "account/pin_key.h"
#include "accounts.pb.h"
#include "errors.pb.h"
#include "labels/labels.h"
#include "proto/codec.h"
#include "proto/text.h"

namespace orlind::account::accounts {
namespace {

std::string key_text(const crypto::Key32& key) {
  return {reinterpret_cast<const char*>(key.data()), key.size()};
}

}  // namespace

std::string encode_register(const RegisterFields& f, const v1::PowSolution* pow) {
  v1::Register r;
  r.set_phone(std::string(f.phone));
  r.set_code(std::string(f.code));
  r.set_device_name(std::string(f.device_name));
  if (pow != nullptr && proto::text::is_blank(f.code)) *r.mutable_pow() = *pow;
  if (f.lock_key != nullptr && f.earlier_lock_key != nullptr) {
    r.set_registration_lock(key_text(*f.lock_key));
    r.set_legacy_registration_lock(key_text(*f.earlier_lock_key));
  }
  r.set_src(proto::text::trim_cut(f.src, kMaxSrcChars));
  r.set_forgot_pin(f.forgot_pin);
  if (f.login != nullptr) {
    const LoginDevice& login = *f.login;
    r.set_register_mode(login.login_mode);
    if (login.previous_device_id != 0 && login.previous_device_token &&
        !login.previous_device_token->empty()) {
      r.set_previous_device_id(login.previous_device_id);
      r.set_previous_device_token(*login.previous_device_token);
    }
    r.set_login_hint(login.login_hint);
  }
  std::string out = proto::encode(r);
  crypto::wipe(*r.mutable_registration_lock());
  crypto::wipe(*r.mutable_legacy_registration_lock());
  return out;
}

std::expected<v1::Registered, RegisterError> AccountsClient::register_request(
    std::string_view phone, std::string_view code, std::string_view device_name,
    std::optional<std::string_view> pin, std::string_view src, bool forgot_pin,
    const LoginDevice& login) {
  std::optional<crypto::Key32> lock_key;
  std::optional<crypto::Key32> earlier_key;
  if (pin) {
    auto current = derive_pin_key_with(labels::registration_lock_label, *pin, phone);
    if (!current) return std::unexpected(RegisterError{std::move(current.error()), std::nullopt});
    auto earlier = derive_pin_key_with(labels::registration_lock_earlier_label, *pin, phone);
    if (!earlier) return std::unexpected(RegisterError{std::move(earlier.error()), std::nullopt});
    lock_key = std::move(*current);
    earlier_key = std::move(*earlier);
  }
  const RegisterFields fields{phone,
                              code,
                              device_name,
                              lock_key ? &*lock_key : nullptr,
                              earlier_key ? &*earlier_key : nullptr,
                              src,
                              forgot_pin,
                              &login};
  std::optional<v1::RegistrationLockInfo> lock;
  auto registered = request<v1::Registered>(
      "/accounts/register", proto::text::is_blank(code),
      [&](const v1::PowSolution* pow) { return encode_register(fields, pow); }, &lock);
  // The keys wipe themselves when the optionals go.
  if (!registered) return std::unexpected(RegisterError{std::move(registered.error()), std::move(lock)});
  return std::move(*registered);
}

}  // namespace orlind::account::accounts
