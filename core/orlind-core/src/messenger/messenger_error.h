#pragma once
// The error of messenger operations as the call interface reports it.
#include <cstdint>
#include <string>

namespace orlind::messenger {

enum class MessengerErrorKind { closed, invalid, not_found, storage, verification_broken,
                                network, rate_limited, server };

struct MessengerError {
  MessengerErrorKind kind = MessengerErrorKind::closed;
  std::string detail;
  // For the status errors.
  std::uint16_t status = 0;
  std::int32_t code = 0;
  std::uint32_t retry_after_s = 0;

  static MessengerError closed() { return {MessengerErrorKind::closed, {}}; }
  static MessengerError network(std::string text) {
    return {MessengerErrorKind::network, std::move(text)};
  }
  static MessengerError storage(std::string detail) {
    return {MessengerErrorKind::storage, std::move(detail)};
  }
  static MessengerError invalid(std::string detail) {
    return {MessengerErrorKind::invalid, std::move(detail)};
  }
  static MessengerError status_error(std::uint16_t status, std::int32_t code,
                                     std::uint32_t retry_after_s, std::string message) {
    MessengerError e{status == 429 ? MessengerErrorKind::rate_limited : MessengerErrorKind::server,
                     std::move(message)};
    e.status = status;
    e.code = code;
    e.retry_after_s = retry_after_s;
    return e;
  }

  std::string text() const;
  bool operator==(const MessengerError&) const = default;
};

}  // namespace orlind::messenger
