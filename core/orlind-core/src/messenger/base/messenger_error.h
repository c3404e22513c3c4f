#pragma once
// The error of messenger operations as the call interface reports it.
#include <cstdint>
#include <string>
#include <string_view>

namespace orlind::store {
struct StoreError;
}
namespace orlind::account::accounts {
struct ApiError;
}
namespace orlind::account::linking {
struct LinkError;
}
namespace orlind::account::attachments {
struct TransferError;
}

namespace orlind::messenger {

// `rate_limited` and `server` are both refusals by the service (`status`, `code`,
// `retry_after_s`); what the caller is told follows the refusal's code.
enum class MessengerErrorKind {
  closed,
  invalid,
  not_found,
  storage,
  verification_broken,
  network,
  rate_limited,
  server,
  wrong_store_key,
  bad_response,
  needs_upload,
  group,
  // Device linking: the four failures of the flow itself, then a failed service call
  // (`detail` holds that call's error text).
  link_invalid_qr,
  link_expired,
  link_cancelled,
  link_bad_provision,
  link_network,
  link_server,
};

// Which refusal an `invalid` error is, where a caller decides by it: how a backup run ended,
// whether a restore goes on to an older generation, why a history import stopped. `detail`
// keeps the text that the call interface shows and the log records.
enum class InvalidReason : std::uint8_t {
  unnamed,
  backup_bad_key,
  backup_foreign_key,
  backup_too_large,
  backup_cannot_write,
  backup_damaged,
  backup_unreadable,
  history_damaged,
  history_unreadable,
  history_other_account,
};

struct MessengerError {
  MessengerErrorKind kind = MessengerErrorKind::closed;
  std::string detail;
  // For the status errors.
  std::uint16_t status = 0;
  std::int32_t code = 0;
  std::uint32_t retry_after_s = 0;
  InvalidReason reason = InvalidReason::unnamed;

  static MessengerError closed() { return {MessengerErrorKind::closed, {}}; }
  static MessengerError network(std::string text) {
    return {MessengerErrorKind::network, std::move(text)};
  }
  // `detail` is the whole display text (a store error's message).
  static MessengerError storage(std::string detail) {
    return {MessengerErrorKind::storage, std::move(detail)};
  }
  static MessengerError invalid(std::string detail) {
    return {MessengerErrorKind::invalid, std::move(detail)};
  }
  static MessengerError invalid(InvalidReason reason, std::string_view detail) {
    MessengerError e{MessengerErrorKind::invalid, std::string(detail)};
    e.reason = reason;
    return e;
  }
  static MessengerError not_found() { return {MessengerErrorKind::not_found, {}}; }
  static MessengerError needs_upload(std::string detail) {
    return {MessengerErrorKind::needs_upload, std::move(detail)};
  }
  static MessengerError group(std::string detail) {
    return {MessengerErrorKind::group, std::move(detail)};
  }
  static MessengerError bad_response(std::string detail) {
    return {MessengerErrorKind::bad_response, std::move(detail)};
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
  // A store key that opens nothing is told apart from every other store failure.
  static MessengerError from(const store::StoreError& e);
  static MessengerError from(const account::accounts::ApiError& e);
  static MessengerError from(const account::linking::LinkError& e);
  // A failed attachment-storage request: transport failures and a busy service are network
  // errors, a rejected token the service's 401, and any other refusal `refused` (invalid).
  static MessengerError from(const account::attachments::TransferError& e, std::string refused);

  std::string text() const;
  bool operator==(const MessengerError&) const = default;
};

// The store failure behind an error of work that ran on the store (a backup record read or
// written inside another transaction): a store key that opens nothing stays one, anything
// else is a database failure with the error's detail.
store::StoreError store_error_of(const MessengerError& e);

}  // namespace orlind::messenger
