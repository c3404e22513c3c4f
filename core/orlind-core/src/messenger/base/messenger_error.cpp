#include "messenger/base/messenger_error.h"

#include "account/api_error.h"
#include "account/attachments_client.h"
#include "account/linking.h"
#include "proto/error_reply.h"
#include "store/store_error.h"

namespace orlind::messenger {

MessengerError MessengerError::from(const store::StoreError& e) {
  if (e.kind == store::StoreErrorKind::wrong_key) return {MessengerErrorKind::wrong_store_key, {}};
  return storage(e.message());
}

store::StoreError store_error_of(const MessengerError& e) {
  return e.kind == MessengerErrorKind::wrong_store_key ? store::StoreError::wrong_key()
                                                       : store::StoreError::database(e.detail);
}

MessengerError MessengerError::from(const account::accounts::ApiError& e) {
  using Kind = account::accounts::ApiError::Kind;
  switch (e.kind) {
    case Kind::Network: return network(e.message);
    case Kind::BadResponse: return bad_response(e.message);
    case Kind::Server: break;
  }
  return status_error(e.status, static_cast<std::int32_t>(e.code), e.retry_after_s, e.message);
}

MessengerError MessengerError::from(const account::linking::LinkError& e) {
  using Kind = account::linking::LinkError::Kind;
  switch (e.kind) {
    case Kind::InvalidQr: return {MessengerErrorKind::link_invalid_qr, {}};
    case Kind::Expired: return {MessengerErrorKind::link_expired, {}};
    case Kind::Cancelled: return {MessengerErrorKind::link_cancelled, {}};
    case Kind::InvalidProvision: return {MessengerErrorKind::link_bad_provision, {}};
    case Kind::Api: break;
  }
  if (!e.api) return {MessengerErrorKind::link_server, {}};
  const bool network = e.api->kind == account::accounts::ApiError::Kind::Network;
  return {network ? MessengerErrorKind::link_network : MessengerErrorKind::link_server,
          e.message()};
}

MessengerError MessengerError::from(const account::attachments::TransferError& e,
                                    std::string refused) {
  using Kind = account::attachments::TransferError::Kind;
  switch (e.kind) {
    case Kind::Network:
      return network(e.text);
    case Kind::Retry:
      return network("the server is busy, retry in " + std::to_string(e.retry_after_s) + " s");
    case Kind::Unauthorized:
      return status_error(401, 1, 0, "unauthorized");
    case Kind::NotFound:
    case Kind::Rejected:
      break;
  }
  return invalid(std::move(refused));
}

std::string MessengerError::text() const {
  switch (kind) {
    case MessengerErrorKind::closed: return "messenger is closed";
    case MessengerErrorKind::invalid: return "invalid argument: " + detail;
    case MessengerErrorKind::not_found: return "no such message";
    case MessengerErrorKind::storage: return detail;
    case MessengerErrorKind::verification_broken: return "verification broken: " + detail;
    case MessengerErrorKind::network: return "network error: " + detail;
    case MessengerErrorKind::rate_limited:
    case MessengerErrorKind::server:
      return "server error " + std::to_string(status) + ": " + proto::error_code_text(code) + " " +
             detail;
    case MessengerErrorKind::wrong_store_key:
      return "the store was created with a different store key";
    case MessengerErrorKind::bad_response: return "bad response: " + detail;
    case MessengerErrorKind::needs_upload:
      return "the attachment must be uploaded again: " + detail;
    case MessengerErrorKind::group: return "group: " + detail;
    case MessengerErrorKind::link_invalid_qr: return "not a valid link QR code";
    case MessengerErrorKind::link_expired: return "the link request expired";
    case MessengerErrorKind::link_cancelled: return "linking was cancelled";
    case MessengerErrorKind::link_bad_provision: return "the provision from the phone is invalid";
    case MessengerErrorKind::link_network:
    case MessengerErrorKind::link_server: return detail;
  }
  return detail;
}

}  // namespace orlind::messenger
