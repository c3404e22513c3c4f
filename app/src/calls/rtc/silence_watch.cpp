#include "calls/rtc/silence_watch.h"

namespace orlind::app::calls::rtc {

std::optional<RtcConnectionState> SilenceWatch::report(RtcConnectionState state) {
  if (state == _reported) return std::nullopt;
  _reported = state;
  return state;
}

std::optional<RtcConnectionState> SilenceWatch::transport(RtcConnectionState state) {
  if (state != RtcConnectionState::connected || _transport != RtcConnectionState::connected) {
    // Only what arrives after the transport (again) connected counts: the handshake before
    // it says nothing of the far end's media.
    _arrived.reset();
    _heardAt.reset();
    _media = _heardLast = false;
  }
  _transport = state;
  return report(state);
}

std::optional<RtcConnectionState> SilenceWatch::look(qint64 nowMs, quint64 arrived) {
  if (_transport != RtcConnectionState::connected) return std::nullopt;
  if (!_arrived) {
    _arrived = arrived;
    return std::nullopt;
  }
  const quint64 fresh = arrived - *_arrived;
  if (fresh) {
    // The look that catches a stream's last packets sees only a few of them: a stream goes on
    // counting as media while every look finds something.
    _media = fresh >= kMediaPackets || (_media && _heardLast);
    _arrived = arrived;
    _heardAt = nowMs;
  }
  _heardLast = fresh > 0;
  // A far end not heard from since the transport connected (its media not started yet, or
  // none at all) is not judged: the transport's own word stands.
  if (!_heardAt) return std::nullopt;
  const qint64 limit = _media ? kQuietAfterMediaMs : kQuietAfterReportsMs;
  return report(nowMs - *_heardAt >= limit ? RtcConnectionState::disconnected
                                           : RtcConnectionState::connected);
}

}  // namespace orlind::app::calls::rtc
