/*
 * Translates call signals between the facade's plain structs and the protobuf messages, for calls
 * between two peers and for group calls. Outgoing signals are built by the two `_out` helpers and
 * handed on for sending; incoming bytes are parsed by the two `read_` functions, which report no
 * error but return what they could fill in. The two directions mirror each other, so a new kind
 * needs a case in both switches, and the hang-up codes must shift by the same amount each way. No
 * state is kept here.
 */
#include "messenger/facade/calls.h"

#include "calls.pb.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/group_calls.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/call_signals.h"
#include "proto/call_rules.h"

namespace orlind::messenger::facade {
namespace {

// Copies every field, so the card outlives the parsed message. Cards are only read here:
// call_signal_out sets none on an offer.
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

// Fills in the target device and the body only. The call id is not part of this message and
// travels beside it in send_group_call_signal.
v1::GroupCall group_call_out(const OutgoingGroupCallSignal& in) {
  v1::GroupCall g;
  g.set_to_device_id(in.to_device_id);
  switch (in.kind) {
    case GroupCallSignalKind::ring:
      g.mutable_ring()->set_video(in.video);
      break;
    case GroupCallSignalKind::join: {
      auto& join = *g.mutable_join();
      join.set_video(in.video);
      for (const auto& p : in.participants) {
        auto& out = *join.add_participants();
        out.set_user_id(p.user_id);
        out.set_device_id(p.device_id);
      }
      break;
    }
    case GroupCallSignalKind::leave:
      // Calling the mutable accessor is what selects this body, even though it has no fields to
      // set. Without the call the signal would carry no kind; decline, ringing and busy work the
      // same way.
      g.mutable_leave();
      break;
    case GroupCallSignalKind::decline:
      g.mutable_decline();
      break;
    case GroupCallSignalKind::offer: {
      auto& o = *g.mutable_offer();
      o.set_sdp(in.sdp);
      o.set_video(in.video);
      o.set_ice_restart(in.ice_restart);
      break;
    }
    case GroupCallSignalKind::answer: {
      auto& a = *g.mutable_answer();
      a.set_sdp(in.sdp);
      a.set_video(in.video);
      // Stays true even when `video` is false: the one says that video is possible, the other
      // whether it is on.
      a.set_video_capable(true);
      break;
    }
    case GroupCallSignalKind::ice: {
      // Set even when empty: an empty batch still says which kind it is.
      auto& ice = *g.mutable_ice();
      for (const auto& c : in.candidates) ice.add_candidates(c);
      break;
    }
    case GroupCallSignalKind::media:
      g.mutable_media()->set_video(in.video);
      break;
  }
  return g;
}

v1::CallSignal call_signal_out(const std::vector<std::uint8_t>& call_id,
                               const OutgoingCallSignal& in) {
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
      // An empty reason compares unequal here, so the minutes are sent only when a callback was
      // really chosen.
      if (in.reason == HangupReason::callback_later)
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

}  // namespace

// The sender, time and stale mark come from the envelope and are set before parsing, so they are
// there even when the signal can't be read.
ReceivedGroupCallSignal read_group_call_signal(const CallSignalIn& in, std::string chat_id) {
  ReceivedGroupCallSignal out;
  out.chat_id = std::move(chat_id);
  out.user_id = in.from_user_id;
  out.device_id = in.from_device;
  out.sent_at_ms = in.sent_at_ms;
  out.stale = in.stale;
  v1::CallSignal s;
  // Bytes that don't parse, or a signal that is not a group call's, leave the call id empty and
  // the kind at its default. A caller can tell by the empty call id.
  if (!s.ParseFromArray(in.signal.data(), static_cast<int>(in.signal.size())) ||
      !s.has_group_call())
    return out;
  const auto& g = s.group_call();
  out.call_id.assign(s.call_id().begin(), s.call_id().end());
  // In a group call this field names the user the signal is meant for; in read_call_signal the
  // same field names the call's other party.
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
        out.participants.push_back(CallParticipant{p.user_id(), p.device_id()});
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
    // An unset or unknown body leaves the kind at the struct's default, although the call id is
    // already filled in.
    default:
      break;
  }
  return out;
}

ReceivedCallSignal read_call_signal(const CallSignalIn& in) {
  ReceivedCallSignal out;
  // The sender is taken as the peer until the signal names someone else.
  out.peer = in.from_user_id;
  out.device_id = in.from_device;
  out.sent_at_ms = in.sent_at_ms;
  out.stale = in.stale;
  v1::CallSignal s;
  if (!s.ParseFromArray(in.signal.data(), static_cast<int>(in.signal.size()))) return out;
  // From A with peer_user_id B, the peer becomes B and from_own_device is set. With the field
  // empty or equal to A, the peer stays A. The device id stays that of the sending device in both
  // cases.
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
      // The card is assigned only when the offer has one, so an offer without it leaves the
      // default in place.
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
      // The wire number first becomes a known proto reason, and the cast works on that instead of
      // the raw number. Proto reasons count from 1 and the facade's from 0, so reason 1 becomes 0,
      // the normal hang-up.
      const auto reason = proto::hangup_reason(s.hangup().reason());
      out.reason = static_cast<HangupReason>(static_cast<int>(reason) - 1);
      // The minutes are read only for a callback, matching what call_signal_out sends; for other
      // reasons the field keeps its default.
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

std::expected<void, MessengerError> queue_call_signal(Messenger& m, const std::string& peer,
                                                      const std::vector<std::uint8_t>& call_id,
                                                      const OutgoingCallSignal& signal) {
  // The qualifier picks the function of the outer namespace, not this one of the same name.
  return messenger::queue_call_signal(MessengerParts::port(m), MessengerParts::call_signals(m),
                                      peer, call_signal_out(call_id, signal));
}

std::expected<void, MessengerError> announce_group_call(Messenger& m, const std::string& chat_id,
                                                        const std::string& call_id, bool video,
                                                        const std::string& fallback) {
  return group_calls::announce(m, chat_id, call_id, video, fallback);
}

std::expected<void, MessengerError> send_group_call_signal(
    Messenger& m, const std::string& chat_id, const std::string& call_id,
    const std::vector<std::string>& recipients, const OutgoingGroupCallSignal& signal) {
  // The body is built once and handed over with the whole recipient list, so the target device in
  // it is the same for all of them.
  return group_calls::send_signal(m, chat_id, call_id, recipients, group_call_out(signal));
}

}  // namespace orlind::messenger::facade
