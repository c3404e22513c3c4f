// The announcement and the signals of a group call, as the app's group-call transport sends
// them. The signal's fields pass through as the app set them; only the ones its kind carries
// are sent.

#include "messenger/facade/group_calls.h"

#include "api/bodies.h"
#include "api/messenger_port.h"

namespace orlind::ffi {
namespace api {
namespace {

v1::GroupCall group_call_out(const GroupCallSignalOut& in) {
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

}  // namespace
}  // namespace api

namespace fn {

std::expected<Unit, MessengerError> body(Messenger_announce_group_call& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  const std::string call_id(call.a2.begin(), call.a2.end());
  return api::unit_answer(
      messenger::group_calls::announce(*call.self->core, call.a1, call_id, call.a3, call.a4));
}

std::expected<Unit, MessengerError> body(Messenger_send_group_call_signal& call) {
  if (!call.self->core || api::closed(*call.self)) return std::unexpected(api::closed_error());
  const std::string call_id(call.a2.begin(), call.a2.end());
  return api::unit_answer(messenger::group_calls::send_signal(
      *call.self->core, call.a1, call_id, call.a3, api::group_call_out(call.a4)));
}

}  // namespace fn
}  // namespace orlind::ffi
