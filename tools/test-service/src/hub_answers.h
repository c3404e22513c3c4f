#pragma once
// The answers of the account calls and the checks they share.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "errors.pb.h"
#include "hub.h"

namespace orlind::testsvc {

inline constexpr std::size_t kMaxDeviceNameBytes = 64;
inline constexpr std::size_t kPinKeyBytes = 32;

// A device name cut to its limit, at a character boundary: a cut through a character would
// leave a text that no protobuf reader takes, in every answer and record it is copied to.
inline std::string clip_name(std::string_view name) {
  if (name.size() <= kMaxDeviceNameBytes) return std::string(name);
  std::size_t end = kMaxDeviceNameBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

inline HttpAnswer error_answer(unsigned status, v1::Error::Code code, std::string message,
                               const v1::RegistrationLockInfo* lock = nullptr) {
  v1::Error e;
  e.set_code(code);
  e.set_message(std::move(message));
  if (lock != nullptr) *e.mutable_registration_lock() = *lock;
  return HttpAnswer{status, "application/x-protobuf", e.SerializeAsString()};
}

inline HttpAnswer ok_answer(const google::protobuf::MessageLite& m) {
  return HttpAnswer{200, "application/x-protobuf", m.SerializeAsString()};
}

inline HttpAnswer malformed() {
  return error_answer(400, v1::Error::BadRequest, "malformed request body");
}

inline std::string_view trim(std::string_view s) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// E.164: a "+" and 8 to 15 digits.
inline bool phone_ok(std::string_view phone) {
  if (phone.size() < 9 || phone.size() > 16 || phone[0] != '+') return false;
  return std::all_of(phone.begin() + 1, phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A public handle (3 to 32 letters, digits or underscores) without its letter case, as handles
// are compared; nothing for a text that is not one.
inline std::optional<std::string> fold_handle(std::string_view handle) {
  constexpr std::size_t kMinHandle = 3;
  constexpr std::size_t kMaxHandle = 32;
  if (handle.size() < kMinHandle || handle.size() > kMaxHandle) return std::nullopt;
  std::string out;
  for (char c : handle) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_') return std::nullopt;
    out.push_back(static_cast<char>(std::tolower(u)));
  }
  return out;
}

}  // namespace orlind::testsvc
