#pragma once

// One remote participant's side of the mesh: its peer connection and the negotiation state
// around it. Owned by the controller's map; a pair taken out of the map is never used again.

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "calls/call_peer.h"
#include "calls/call_quality.h"
#include "calls/group/group_call_quality.h"
#include "calls/group/group_call_transport.h"
#include "shell/simulation_clock.h"

namespace orlind::app::calls {

struct GroupCallPair {
  GroupCallParticipant participant;
  bool offerer = false;
  std::shared_ptr<CallPeer> peer;
  bool listenOnly = false;
  CallPeerState state = CallPeerState::connecting;
  QDateTime madeAt;
  std::optional<QDateTime> troubleSince;
  bool remoteSet = false;
  QStringList pending;
  std::optional<SimulationClock::TimerId> promptTimer;
  bool prompted = false;
  std::vector<std::function<void()>> subscriptions;
  std::optional<GroupCallSignalIn> heldOffer;
  bool mediaTold = false;
  bool cameraAttached = false;
  bool sending = true;
  CallBitrateLadder ladder;
  GroupVideoPolicy policy;
  RemoteVideoWatch watch;
  RemoteVideoState remoteVideo = RemoteVideoState::off;
  std::optional<QByteArray> still;
  bool capturing = false;
  int stillFailures = 0;
  // The audio packets the peer had received at the last level reading, so a far end whose
  // sound stopped arriving is not read as speaking on the level its statistics kept. Held
  // weakly: a new peer made at the freed address of an old one is not taken for it.
  std::weak_ptr<CallPeer> audioCounted;
  qint64 audioPacketsIn = 0;
  // When the count last grew (or the peer was first counted).
  std::optional<QDateTime> audioHeardAt;
  // Opens of the peer that wait for the one under way.
  bool opening = false;
  std::vector<std::function<void(std::expected<std::shared_ptr<CallPeer>, QString>)>> waiting;
  bool closed = false;

  // Stops the prompt, the subscriptions and the peer; a failure of the peer's close is ignored.
  void close(SimulationClock& clock, std::function<void()> done = {});
};

}  // namespace orlind::app::calls
