// Call signalling and relay credentials of an open messenger.

#include "messenger/facade/calls.h"

#include "api/bodies.h"
#include "api/call_convert.h"
#include "api/convert.h"
#include "api/messenger_port.h"

namespace orlind::ffi {
namespace api {

namespace {

CallCard card_of(const v1::CallCard& c) {
  CallCard out;
  out.headline = c.headline();
  out.lines.assign(c.lines().begin(), c.lines().end());
  out.why_important = c.why_important();
  out.urgent = c.urgent();
  out.callback_choices_min.assign(c.callback_choices_min().begin(), c.callback_choices_min().end());
  out.transfer_id = c.transfer_id();
  out.lang = c.lang();
  return out;
}

}  // namespace

GroupCallSignalIn group_call_signal_in(const messenger::CallSignalIn& in, std::string chat_id) {
  GroupCallSignalIn out;
  out.chat_id = std::move(chat_id);
  out.user_id = in.from_user_id;
  out.device_id = in.from_device;
  out.sent_at_ms = in.sent_at_ms;
  out.stale = in.stale;
  v1::CallSignal s;
  if (!s.ParseFromArray(in.signal.data(), static_cast<int>(in.signal.size())) ||
      !s.has_group_call())
    return out;
  const auto& g = s.group_call();
  out.call_id.assign(s.call_id().begin(), s.call_id().end());
  out.to_user_id = s.peer_user_id();
  out.to_device_id = g.to_device_id();
  switch (g.body_case()) {
    case v1::GroupCall::kRing:
      out.kind = GroupCallSignalKind::ring;
      out.video = g.ring().video();
      break;
    case v1::GroupCall::kJoin:
      out.kind = GroupCallSignalKind::join;
      out.video = g.join().video();
      for (const auto& p : g.join().participants())
        out.participants.push_back(GroupCallParticipant{p.user_id(), p.device_id()});
      break;
    case v1::GroupCall::kLeave:
      out.kind = GroupCallSignalKind::leave;
      break;
    case v1::GroupCall::kDecline:
      out.kind = GroupCallSignalKind::decline;
      break;
    case v1::GroupCall::kOffer:
      out.kind = GroupCallSignalKind::offer;
      out.sdp = g.offer().sdp();
      out.video = g.offer().video();
      out.ice_restart = g.offer().ice_restart();
      break;
    case v1::GroupCall::kAnswer:
      out.kind = GroupCallSignalKind::answer;
      out.sdp = g.answer().sdp();
      out.video = g.answer().video();
      break;
    case v1::GroupCall::kIce:
      out.kind = GroupCallSignalKind::ice;
      out.candidates.assign(g.ice().candidates().begin(), g.ice().candidates().end());
      break;
    case v1::GroupCall::kMedia:
      out.kind = GroupCallSignalKind::media;
      out.video = g.media().video();
      break;
    default:
      break;
  }
  return out;
}

CallSignalIn call_signal_in(const messenger::CallSignalIn& in) {
  CallSignalIn out;
  out.peer = in.from_user_id;
  out.device_id = in.from_device;
  out.sent_at_ms = in.sent_at_ms;
  out.stale = in.stale;
  v1::CallSignal s;
  if (!s.ParseFromArray(in.signal.data(), static_cast<int>(in.signal.size()))) return out;
  if (!s.peer_user_id().empty() && s.peer_user_id() != in.from_user_id) {
    // Another device of this account took part: the call's peer is the one it named.
    out.peer = s.peer_user_id();
    out.from_own_device = true;
  }
  out.call_id.assign(s.call_id().begin(), s.call_id().end());
  switch (s.body_case()) {
    case v1::CallSignal::kOffer:
      out.kind = CallSignalKind::offer;
      out.sdp = s.offer().sdp();
      out.video = s.offer().video();
      out.ice_restart = s.offer().ice_restart();
      if (s.offer().has_card()) out.card = card_of(s.offer().card());
      break;
    case v1::CallSignal::kAnswer:
      out.kind = CallSignalKind::answer;
      out.sdp = s.answer().sdp();
      out.video = s.answer().video();
      out.video_capable = s.answer().video_capable();
      break;
    case v1::CallSignal::kIce:
      out.kind = CallSignalKind::ice;
      out.candidates.assign(s.ice().candidates().begin(), s.ice().candidates().end());
      break;
    case v1::CallSignal::kHangup: {
      out.kind = CallSignalKind::hangup;
      const auto reason = proto::hangup_reason(s.hangup().reason());
      out.reason = static_cast<CallHangupReason>(static_cast<int>(reason) - 1);
      if (reason == proto::HangupReason::CallbackLater)
        out.callback_in_minutes = s.hangup().callback_in_minutes();
      break;
    }
    case v1::CallSignal::kBusy:
      out.kind = CallSignalKind::busy;
      break;
    case v1::CallSignal::kRinging:
      out.kind = CallSignalKind::ringing;
      break;
    case v1::CallSignal::kMedia:
      out.kind = CallSignalKind::media;
      out.video = s.media().video();
      break;
    default:
      break;
  }
  return out;
}

v1::CallSignal call_signal_out(const wire::Bytes& call_id, const CallSignalOut& in) {
  v1::CallSignal s;
  s.set_call_id(std::string(call_id.begin(), call_id.end()));
  switch (in.kind) {
    case CallSignalKind::offer: {
      auto& o = *s.mutable_offer();
      o.set_sdp(in.sdp);
      o.set_video(in.video);
      o.set_ice_restart(in.ice_restart);
      break;
    }
    case CallSignalKind::answer: {
      auto& a = *s.mutable_answer();
      a.set_sdp(in.sdp);
      a.set_video(in.video);
      a.set_video_capable(true);
      break;
    }
    case CallSignalKind::ringing:
      s.mutable_ringing();
      break;
    case CallSignalKind::ice:
      for (const auto& c : in.candidates) s.mutable_ice()->add_candidates(c);
      break;
    case CallSignalKind::hangup: {
      auto& h = *s.mutable_hangup();
      // Wire codes count from 1; no reason is a normal hang-up.
      h.set_reason(in.reason ? static_cast<std::int32_t>(*in.reason) + 1 : 1);
      if (in.reason == CallHangupReason::callback_later)
        h.set_callback_in_minutes(in.callback_in_minutes);
      break;
    }
    case CallSignalKind::busy:
      s.mutable_busy();
      break;
    case CallSignalKind::media:
      s.mutable_media()->set_video(in.video);
      break;
  }
  return s;
}

}  // namespace api

namespace fn {
namespace {

TurnCredentials turn_record(messenger::TurnCredentials in) {
  TurnCredentials out;
  out.expires_at_ms = in.expires_at_ms;
  for (auto& s : in.ice_servers)
    out.ice_servers.push_back(
        IceServer{std::move(s.urls), std::move(s.username), std::move(s.credential)});
  return out;
}

}  // namespace

std::expected<Unit, MessengerError> body(Messenger_send_call_signal& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::unit_answer(messenger::facade::queue_call_signal(
      *call.self->core, call.a1, api::call_signal_out(call.a2, call.a3)));
}

std::expected<TurnCredentials, MessengerError> body(Messenger_turn_credentials& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto got = call.self->core->turn_credentials();
  if (!got) return std::unexpected(convert::error(std::move(got.error())));
  return turn_record(std::move(*got));
}

}  // namespace fn
}  // namespace orlind::ffi
