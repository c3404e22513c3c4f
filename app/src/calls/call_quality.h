#pragma once

// Judging a running call: quality readings from a connection's statistics, link levels,
// the Opus bitrate ladder and the playout stall rule. Pure code over values.

#include <QDateTime>
#include <QVariantMap>

#include <optional>
#include <vector>

#include "calls/call_types.h"
#include "calls/rtc/rtc_platform.h"

namespace orlind::app::calls {

// Statistics that stop changing for 12 s count as stale.
class CallStatsFreshness {
 public:
  static constexpr qint64 kWindowMs = 12000;
  bool fresh(const std::optional<QString>& key, const QDateTime& now);
  void reset() {
    _lastKey.reset();
    _since.reset();
  }

 private:
  std::optional<QString> _lastKey;
  std::optional<QDateTime> _since;
};

// What a connection remembers between two quality readings.
struct CallQualityMemory {
  std::optional<qint64> lost, received, bytesSent, bytesReceived;
  // Audio packets the far end had sent (received and lost) by the last reading.
  std::optional<qint64> sent;
  std::optional<QDateTime> at;
  std::optional<QString> pairId;
  CallStatsFreshness remoteFreshness, pairFreshness;
};

CallQuality callQualityFrom(const std::vector<rtc::RtcStatsReport>& reports, CallQualityMemory& memory,
                            const QDateTime& now);
CallLiveStats callLiveStatsFrom(const std::vector<rtc::RtcStatsReport>& reports);

CallLinkLevel callLinkLevel(const CallQuality& q, int bitrate);
std::optional<CallLinkLevel> callOwnLegLevel(const std::optional<ServerLeg>& leg, const QList<qint64>& recentRtts);
CallLinkLevel callOurLevel(std::optional<CallLinkLevel> leg, CallLinkLevel link);
bool callLinkBetween(CallLinkLevel our, CallLinkLevel path, CallLinkLevel peer, bool peerLeg);

inline constexpr int kCallBitrateSteps[] = {32000, 28000, 24000, 22000, 20000};

class CallBitrateLadder {
 public:
  // The bitrate of the new step when the sample moved the ladder.
  std::optional<int> sample(const CallQuality& q);
  void restart();
  int step() const { return _step; }
  int bitrate() const { return kCallBitrateSteps[_step]; }
  int upAfter() const { return _upAfter; }

 private:
  void down(int n);
  int _step = 0;
  int _badRun = 0;
  int _goodRun = 0;
  int _upAfter = 4;
  std::optional<int> _sinceUp;
};

QString callStepLabel(int bitrate);

// The playout rule: packets arrive but nothing, or only silence, is played.
std::optional<QString> callPlayoutStalled(const CallLiveStats& before, const CallLiveStats& now, qint64 elapsedMs,
                                          std::optional<double> kbpsIn);
QVariantMap callPlayoutDeltas(const CallLiveStats& before, const CallLiveStats& now);

}  // namespace orlind::app::calls
