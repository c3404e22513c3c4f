/*
 * Holds compile-time constants alone, so code reads them through the type name and needs no
 * object.
 */
#pragma once

// The timings of one-to-one calls, in milliseconds, and the cap on link signals per call.

namespace orlind::app::calls {

struct CallTimings {
  static constexpr int kRingMs = 45000;
  static constexpr int kConnectMs = 30000;
  static constexpr int kReconnectMs = 120000;
  static constexpr int kDisconnectGraceMs = 3000;
  static constexpr int kRestartRetryMs = 10000;
  static constexpr int kRestartDebounceMs = 3000;
  static constexpr int kIceBatchMs = 150;
  static constexpr int kGatherMs = 3000;
  static constexpr int kTurnWaitMs = 500;
  static constexpr int kNetworkKeyWaitMs = 500;
  static constexpr int kQualityMs = 3000;
  static constexpr int kLingerMs = 2000;
  static constexpr int kLingerVoiceMs = 12000;
  static constexpr int kToneMs = 3500;
  static constexpr int kRungMs = 7000;
  // Kept apart from kRungMs; the two together come to 9000, still below the 12000 of kLastRungMs.
  static constexpr int kRungCalleeExtraMs = 2000;
  static constexpr int kLastRungMs = 12000;
  static constexpr int kPeerLevelMs = 13000;
  static constexpr int kProbeMs = 3000;
  static constexpr int kPlayoutPollMs = 250;
  static constexpr int kStuckQuietMs = 20000;
  // A count among durations: it must not be handed to a timer, and scaling the timings must leave
  // it as it is.
  static constexpr int kMaxLinkSignals = 1500;
  static constexpr int kHoldRepeatMs = 2000;
  static constexpr int kMicSilentMs = 6000;
};

}  // namespace orlind::app::calls
