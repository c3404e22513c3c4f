#pragma once

// A far end that vanishes (killed, its network gone) sends nothing more, yet its connection's
// ICE agent goes on calling it connected until its keepalive checks go unanswered, which takes
// it the best part of a minute. The calls' own rules for a connection in trouble (a group call
// drops a pair 20 s after it fell out of connected) need to hear of it within seconds. So a
// connected connection that hears nothing for a while reads as disconnected until something
// arrives again; a gap shorter than that heals by itself, and a longer one that ends reads as
// connected again.
//
// How long "a while" is depends on what the far end was sending: one that sent media (a
// voice sends dozens of packets a second) and stops is gone after a few seconds; one that
// sends only its control reports (a listener without a microphone, a voice paused between
// words) is heard only every 2 to 7.5 seconds, and is given longer: twice the longest gap and
// a look more, so that one report lost on the way does not put a sound call into a restart.
// (The ICE checks would say more, but they stay inside the agent and are never counted.)
//
// The caller counts what arrives and looks every `kLookMs`; times are milliseconds of one
// monotonic clock that the caller gives, so that the watch runs on any clock.

#include <QtGlobal>
#include <optional>

#include "calls/rtc/rtc_platform.h"

namespace orlind::app::calls::rtc {

class SilenceWatch {
 public:
  static constexpr int kLookMs = 500;
  // Packets within one look that tell a far end sending media from one sending reports.
  static constexpr quint64 kMediaPackets = 4;
  // Silence after media, and silence after reports only, that reads as disconnected.
  static constexpr qint64 kQuietAfterMediaMs = 4'000;
  static constexpr qint64 kLongestReportGapMs = 7'500;
  static constexpr qint64 kQuietAfterReportsMs = 2 * kLongestReportGapMs + 2 * kLookMs;

  // The transport's own state. Gives the state to report when it is not the one reported last.
  std::optional<RtcConnectionState> transport(RtcConnectionState state);
  // A look at `nowMs`, with the number of packets that have arrived from the far end so far.
  // Gives the state to report when it changed.
  std::optional<RtcConnectionState> look(qint64 nowMs, quint64 arrived);

  RtcConnectionState reported() const { return _reported; }

 private:
  std::optional<RtcConnectionState> report(RtcConnectionState state);

  RtcConnectionState _transport = RtcConnectionState::newState;
  RtcConnectionState _reported = RtcConnectionState::newState;
  std::optional<quint64> _arrived;  // the count at the last look since the transport connected
  std::optional<qint64> _heardAt;   // the look that last found something new
  bool _media = false;              // what was new then was media
  bool _heardLast = false;          // the last look found something new
};

}  // namespace orlind::app::calls::rtc
