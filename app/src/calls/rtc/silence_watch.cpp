#include "calls/rtc/silence_watch.h"

namespace orlind::app::calls::rtc {

bool carriesMedia(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kRtpHeader = 12;
  if (!data || size < kRtpHeader || (data[0] >> 6) != 2) return false;
  const std::uint8_t type = data[1];
  return type < 192 || type > 223;
}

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
    _media = false;
  }
  _transport = state;
  return report(state);
}

std::optional<RtcConnectionState> SilenceWatch::look(qint64 nowMs, Arrivals arrived) {
  if (_transport != RtcConnectionState::connected) return std::nullopt;
  if (!_arrived) {
    _arrived = arrived;
    return std::nullopt;
  }
  if (arrived.packets != _arrived->packets) {
    _media = arrived.media != _arrived->media;
    _arrived = arrived;
    _heardAt = nowMs;
  }
  // A far end not heard from since the transport connected (its media not started yet, or
  // none at all) is not judged: the transport's own word stands.
  if (!_heardAt) return std::nullopt;
  const qint64 limit = _media ? kQuietAfterMediaMs : kQuietAfterReportsMs;
  return report(nowMs - *_heardAt >= limit ? RtcConnectionState::disconnected
                                           : RtcConnectionState::connected);
}

}  // namespace orlind::app::calls::rtc
