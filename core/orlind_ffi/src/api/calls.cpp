// Call signalling and relay credentials of an open messenger.

#include "api/bodies.h"
#include "api/call_convert.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "util/expected.h"

namespace orlind::ffi {
namespace api {
namespace {

namespace facade = messenger::facade;

// Both sides list the members of each enumeration in the same order.
template <typename To, typename From>
To same_member(From value) {
  // The value is carried over by position, with no range check: the member at index 2 on one side
  // becomes the member at index 2 on the other. A member inserted or moved on one side alone would
  // still compile and would silently change the meaning of those after it.
  return static_cast<To>(static_cast<int>(value));
}

// The order of the participants is kept. Taking the vector by value lets each user id be moved,
// and an empty vector gives an empty one.
std::vector<GroupCallParticipant> participants_of(std::vector<facade::CallParticipant> in) {
  std::vector<GroupCallParticipant> out;
  out.reserve(in.size());
  for (auto& p : in) out.push_back(GroupCallParticipant{std::move(p.user_id), p.device_id});
  return out;
}

}  // namespace

// The facade reads the signal and gets the chat id by move, so the chat id of the answer is taken
// from the record it returns and not from the parameter, which is spent by then.
GroupCallSignalIn group_call_signal_in(const messenger::CallSignalIn& in, std::string chat_id) {
  auto g = facade::read_group_call_signal(in, std::move(chat_id));
  GroupCallSignalIn out;
  out.chat_id = std::move(g.chat_id);
  out.user_id = std::move(g.user_id);
  out.device_id = g.device_id;
  out.from_own_device = g.from_own_device;
  out.to_user_id = std::move(g.to_user_id);
  out.to_device_id = g.to_device_id;
  out.call_id = std::move(g.call_id);
  out.kind = same_member<GroupCallSignalKind>(g.kind);
  out.sdp = std::move(g.sdp);
  out.candidates = std::move(g.candidates);
  out.ice_restart = g.ice_restart;
  out.video = g.video;
  out.participants = participants_of(std::move(g.participants));
  out.stale = g.stale;
  out.sent_at_ms = g.sent_at_ms;
  return out;
}

// The borrowed signal is left untouched: the facade returns a record of its own, s, and only that
// one is emptied by the moves below.
CallSignalIn call_signal_in(const messenger::CallSignalIn& in) {
  auto s = facade::read_call_signal(in);
  CallSignalIn out;
  out.peer = std::move(s.peer);
  out.device_id = s.device_id;
  out.from_own_device = s.from_own_device;
  out.call_id = std::move(s.call_id);
  out.kind = same_member<CallSignalKind>(s.kind);
  out.sdp = std::move(s.sdp);
  out.candidates = std::move(s.candidates);
  out.ice_restart = s.ice_restart;
  // The reason is optional and is converted only when there is one, since an empty optional must
  // not be dereferenced. Without it out.reason keeps its default.
  if (s.reason) out.reason = same_member<CallHangupReason>(*s.reason);
  out.stale = s.stale;
  out.sent_at_ms = s.sent_at_ms;
  out.video = s.video;
  out.video_capable = s.video_capable;
  // The card is built only when the signal has one. Its strings and lists are moved out of s, so
  // nothing may read s.card after this.
  if (s.card)
    out.card = CallCard{.headline = std::move(s.card->headline),
                        .lines = std::move(s.card->lines),
                        .why_important = std::move(s.card->why_important),
                        .urgent = s.card->urgent,
                        .callback_choices_min = std::move(s.card->callback_choices_min),
                        .transfer_id = std::move(s.card->transfer_id),
                        .lang = std::move(s.card->lang)};
  out.callback_in_minutes = s.callback_in_minutes;
  return out;
}

// The input is const, so the session text and the candidates are copied, and the caller's record
// stays whole.
facade::OutgoingCallSignal call_signal_out(const CallSignalOut& in) {
  facade::OutgoingCallSignal out{.kind = same_member<facade::CallSignalKind>(in.kind),
                                 .sdp = in.sdp,
                                 .ice_restart = in.ice_restart,
                                 .candidates = in.candidates,
                                 .reason = std::nullopt,
                                 .video = in.video,
                                 .callback_in_minutes = in.callback_in_minutes};
  // The reason starts as nullopt above and is filled in only here, because the conversion between
  // the two enumerations needs a value to work on.
  if (in.reason) out.reason = same_member<facade::HangupReason>(*in.reason);
  return out;
}

facade::OutgoingGroupCallSignal group_call_signal_out(const GroupCallSignalOut& in) {
  facade::OutgoingGroupCallSignal out{.kind = same_member<facade::GroupCallSignalKind>(in.kind),
                                      .sdp = in.sdp,
                                      .ice_restart = in.ice_restart,
                                      .candidates = in.candidates,
                                      .video = in.video,
                                      .participants = {},
                                      .to_device_id = in.to_device_id};
  // The participants start empty and are added one by one, as the two sides use different record
  // types. The order is kept.
  for (const auto& p : in.participants) out.participants.push_back({p.user_id, p.device_id});
  return out;
}

}  // namespace api

namespace fn {
namespace {

// The servers are taken by value so that their addresses, user name and credential can be moved
// on. The expiry time is passed through unchanged, and no servers gives an empty list.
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
  // The core pointer is tested first because it is dereferenced below. Having no core and being
  // closed give the caller the same closed error.
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  // The converted signal is a temporary that lives until the end of this whole statement, so it
  // outlasts the call that reads it.
  return api::unit_answer(messenger::facade::queue_call_signal(*call.self->core, call.a1, call.a2,
                                                               api::call_signal_out(call.a3)));
}

std::expected<TurnCredentials, MessengerError> body(Messenger_turn_credentials& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  // The credentials are asked of the core directly, which the check above has shown to exist. A
  // failure is mapped and returned before got is dereferenced.
  auto got = call.self->core->turn_credentials();
  ORLIND_TRY_MAP(convert::error, std::move(got));
  return turn_record(std::move(*got));
}

}  // namespace fn
}  // namespace orlind::ffi
