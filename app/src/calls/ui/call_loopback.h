#pragma once

// The call self-test's loopback: two peer connections of this device reach each other
// through the service's relay alone, over UDP or TCP, and the run tells whether they
// connected and how the path sounded.

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "calls/call_types.h"

namespace orlind::app {
class SimulationClock;
}

namespace orlind::app::calls {

namespace rtc {
class RtcPlatform;
}

struct CallLoopbackResult {
  bool tcp = false;
  bool server = false;     // the service named a relay for this transport
  bool relay = false;      // a relay candidate was gathered
  bool connected = false;  // the two connections met through the relay
  std::optional<CallQuality> quality;
  std::optional<QString> detail;
};

// The relay addresses for one transport: "turn:" addresses only, those with
// "transport=tcp" exactly when `tcp`; servers left without addresses are dropped.
QList<IceServer> callLoopbackServers(const QList<IceServer>& servers, bool tcp);

// How long a run waits for the two sides to connect, and listens once they have.
inline constexpr int kLoopbackConnectMs = 12000;
inline constexpr int kLoopbackListenMs = 6000;

void runWebRtcLoopback(rtc::RtcPlatform& platform, std::shared_ptr<SimulationClock> clock,
                       const QList<IceServer>& servers, bool tcp, std::function<void(CallLoopbackResult)> done,
                       int listenMs = kLoopbackListenMs);

}  // namespace orlind::app::calls
