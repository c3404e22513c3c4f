#pragma once

// A far end that vanishes (killed, its network gone) sends nothing more, yet its connection's
// ICE agent goes on calling it connected until its keepalive checks go unanswered, which takes
// it the best part of a minute. The calls' own rules for a connection in trouble (a group call
// drops a pair 20 s after it fell out of connected) need to hear of it within seconds. So a
// connected connection that hears nothing for a while reads as disconnected until something
// arrives again; a gap shorter than that heals by itself, and a longer one that ends reads as
// connected again.
//
// How long "a while" is depends on what the far end was sending when it was last heard: one
// whose last packets carried media (a voice sends dozens of packets a second, and even a
// silent one with discontinuous transmission sends one every 400 ms) and stops is gone after
// a few seconds; one heard only by its control reports (a listener without a microphone, a
// muted voice) is heard only every 2 to 7.5 seconds, and is given longer: twice the longest
// gap and a look more, so that one report lost on the way does not put a sound call into a
// restart. (The ICE checks would say more, but they stay inside the agent and are never
// counted.) What a packet carries is read from its first two bytes, which the encryption of
// the media leaves in the clear, so that neither the number of packets a look happens to
// catch nor how a busy machine bunches them can make a dead voice pass for a listener.
//
// The caller counts what arrives and looks every `kLookMs`; times are milliseconds of one
// monotonic clock that the caller gives, so that the watch runs on any clock.

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "calls/rtc/rtc_platform.h"

namespace orlind::app::calls::rtc {

// True when a packet as it came off the wire is an RTP packet, that is media; control
// reports (RTCP, told apart by their packet type, which RTP cannot have on a shared port),
// the DTLS handshake and anything too short or of another version are not.
bool carriesMedia(const std::uint8_t* data, std::size_t size);

// What has arrived from the far end so far: every packet, and the media among them.
struct Arrivals {
  quint64 packets = 0;
  quint64 media = 0;
};

class SilenceWatch {
 public:
  static constexpr int kLookMs = 500;
  // Silence after media, and silence after reports only, that reads as disconnected.
  static constexpr qint64 kQuietAfterMediaMs = 4'000;
  static constexpr qint64 kLongestReportGapMs = 7'500;
  static constexpr qint64 kQuietAfterReportsMs = 2 * kLongestReportGapMs + 2 * kLookMs;

  // The transport's own state. Gives the state to report when it is not the one reported last.
  std::optional<RtcConnectionState> transport(RtcConnectionState state);
  // A look at `nowMs`, with what has arrived from the far end so far. Gives the state to report
  // when it changed.
  std::optional<RtcConnectionState> look(qint64 nowMs, Arrivals arrived);

  RtcConnectionState reported() const { return _reported; }

 private:
  std::optional<RtcConnectionState> report(RtcConnectionState state);

  RtcConnectionState _transport = RtcConnectionState::newState;
  RtcConnectionState _reported = RtcConnectionState::newState;
  std::optional<Arrivals> _arrived;  // the counts at the last look since the transport connected
  std::optional<qint64> _heardAt;    // the look that last found something new
  bool _media = false;               // media was among what was new then
};

}  // namespace orlind::app::calls::rtc
