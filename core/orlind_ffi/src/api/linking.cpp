// The linking session of a new device: start, QR text, expiry, cancel and wait, with the
// core's linking failures answered as the interface's link error.
#include <algorithm>

#include "api/bodies.h"
#include "api/link_session_handle.h"
#include "util/expected.h"

namespace orlind::ffi {
namespace api {

namespace {

bool white_space_only(std::string_view text) {
  // ASCII white space and the Unicode spaces a name may arrive padded with.
  static constexpr std::string_view kSpaces[] = {
      " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  while (!text.empty()) {
    bool cut = false;
    for (std::string_view s : kSpaces) {
      if (text.starts_with(s)) {
        text.remove_prefix(s.size());
        cut = true;
        break;
      }
    }
    if (!cut) {
      // U+2000 to U+200A
      if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xE2 &&
          static_cast<unsigned char>(text[1]) == 0x80 &&
          static_cast<unsigned char>(text[2]) >= 0x80 && static_cast<unsigned char>(text[2]) <= 0x8A) {
        text.remove_prefix(3);
        continue;
      }
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (!text || white_space_only(*text)) return std::nullopt;
  return text;
}

ffi::LinkError link_error(const messenger::facade::LinkFailure& error) {
  using K = messenger::facade::LinkFailure::Kind;
  ffi::LinkError out{.kind = LinkErrorKind::server, .retry_after_s = 0, .message = error.message};
  switch (error.kind) {
    case K::expired:
      out.kind = LinkErrorKind::expired;
      break;
    case K::cancelled:
      out.kind = LinkErrorKind::cancelled;
      break;
    case K::bad_provision:
      out.kind = LinkErrorKind::bad_provision;
      break;
    case K::network:
      out.kind = LinkErrorKind::network;
      break;
    case K::rate_limited:
      out.kind = LinkErrorKind::rate_limited;
      out.retry_after_s = error.retry_after_s;
      break;
    case K::server:
      break;
  }
  return out;
}

}  // namespace api

namespace fn {

std::expected<NewHandle<objects::LinkSession>, LinkError> body(linking_link_start& call) {
  auto session = messenger::facade::LinkSession::start(call.a0, call.a1);
  ORLIND_TRY_MAP(api::link_error, session);
  return NewHandle<objects::LinkSession>{
      std::make_shared<objects::LinkSession>(objects::LinkSession{std::move(*session)})};
}

std::expected<Unit, NoError> body(LinkSession_cancel& call) {
  call.self->session->cancel();
  return Unit{};
}

std::expected<std::int64_t, NoError> body(LinkSession_expires_at_ms& call) {
  return call.self->session->expires_at_ms();
}

std::expected<std::string, NoError> body(LinkSession_qr_text& call) {
  return call.self->session->qr_text();
}

std::expected<LinkedDevice, LinkError> body(LinkSession_wait& call) {
  // The session stays alive for this wait even if the app lets go of the handle meanwhile.
  const auto session = call.self->session;
  auto linked = session->wait();
  ORLIND_TRY_MAP(api::link_error, linked);
  LinkedDevice out{.user_id = std::move(linked->user_id),
                   .device_id = linked->device_id,
                   .device_token = std::move(linked->device_token),
                   .phone = linked->phone_number,
                   .provision = {}};
  out.provision.user_id = std::move(linked->provision_user_id);
  out.provision.phone_number = std::move(linked->phone_number);
  for (auto& p : linked->peers) {
    out.provision.peers.push_back(ProvisionPeer{.user_id = std::move(p.user_id),
                                                .name = api::non_empty(std::move(p.name)),
                                                .phone = api::non_empty(std::move(p.phone))});
  }
  // The backup key stays in the core with the linked account; it is a secret and the app
  // has no use for it.
  return out;
}

}  // namespace fn
}  // namespace orlind::ffi
