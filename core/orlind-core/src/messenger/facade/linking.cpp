/*
 * Puts the account layer's link session behind plain records and a short list of failure kinds.
 * start makes the inner session and wraps it in a shared handle; the text, expiry and cancel calls
 * forward to it, and wait copies its result into a LinkedDevice. Failures of start and wait both
 * pass through link_failure.
 */
#include "messenger/facade/linking.h"

#include "account/link_session.h"
#include "messenger/facade/free_state.h"
#include "util/expected.h"

namespace orlind::messenger::facade {

LinkFailure link_failure(const account::linking::LinkError& error) {
  using K = account::linking::LinkError::Kind;
  using account::accounts::ApiError;
  // Starts as a server failure, so an Api error that is neither Network nor RateLimited falls
  // through with that kind, a retry time of 0 and its message.
  LinkFailure out{
      .kind = LinkFailure::Kind::server, .retry_after_s = 0, .message = error.message()};
  switch (error.kind) {
    case K::InvalidQr:
    case K::Expired:
      out.kind = LinkFailure::Kind::expired;
      break;
    case K::Cancelled:
      out.kind = LinkFailure::Kind::cancelled;
      break;
    case K::InvalidProvision:
      out.kind = LinkFailure::Kind::bad_provision;
      break;
    case K::Api: {
      const ApiError& api = *error.api;
      if (api.kind == ApiError::Kind::Network) {
        out.kind = LinkFailure::Kind::network;
      } else if (api.kind == ApiError::Kind::Server && api.code == v1::Error::RateLimited) {
        out.kind = LinkFailure::Kind::rate_limited;
        // With an api.retry_after_s of 30 the caller gets 30; a Network error keeps the 0 set
        // above.
        out.retry_after_s = api.retry_after_s;
      }
      break;
    }
  }
  return out;
}

std::expected<std::shared_ptr<LinkSession>, LinkFailure> LinkSession::start(
    std::string_view server_url, const std::vector<std::string>& fallbacks) {
  auto session = account::linking::LinkSession::start(server_url, fallbacks, free_dial_state(),
                                                      linked_accounts());
  ORLIND_TRY_MAP(link_failure, session);
  return std::make_shared<LinkSession>(std::move(*session));
}

LinkSession::LinkSession(std::shared_ptr<account::linking::LinkSession> session)
    : session_(std::move(session)) {}

std::string LinkSession::qr_text() const {
  return session_->qr_text();
}

std::int64_t LinkSession::expires_at_ms() const {
  return session_->expires_at_ms();
}

void LinkSession::cancel() {
  session_->cancel();
}

std::expected<LinkedDevice, LinkFailure> LinkSession::wait() {
  // The session stays alive for this wait even if the caller lets go of this object meanwhile.
  const auto session = session_;
  auto linked = session->wait();
  ORLIND_TRY_MAP(link_failure, linked);
  // The device token matters beyond this record: load_account in messenger.cpp looks up the linked
  // account by it, so a messenger has to be opened with this same token to take that account over.
  LinkedDevice out{.user_id = linked->user_id,
                   .device_id = linked->device_id,
                   .device_token = linked->device_token,
                   .provision_user_id = linked->provision.user_id(),
                   .phone_number = linked->provision.phone_number(),
                   .peers = {}};
  for (const auto& p : linked->provision.peers())
    out.peers.push_back(LinkedPeer{.user_id = p.user_id(), .name = p.name(), .phone = p.phone()});
  return out;
}

}  // namespace orlind::messenger::facade
