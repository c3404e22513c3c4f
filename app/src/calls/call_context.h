#pragma once

// What the pieces of the one-to-one call controller share: the parts it is built from, the
// present call and its published state, and the small operations every piece uses (publish
// a change, log, send a signal, arm a timer). The controller owns one context and the pieces,
// and wires them together through it; everything runs on the UI event loop.
//
// An asynchronous step guards itself with `whileLive`: it runs only while the controller
// lives and its call is still the present, unfinished one.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "calls/call_ladder.h"
#include "calls/call_peer.h"
#include "calls/call_platform.h"
#include "calls/call_session.h"
#include "calls/call_timings.h"
#include "calls/call_transport.h"
#include "calls/call_types.h"
#include "calls/peer_identity.h"
#include "shell/simulation_clock.h"

namespace orlind::app {
class L10n;
}

namespace orlind::app::calls {

class CallEnding;
class CallMedia;
class CallVideoControl;
class CallConnection;
class CallRungs;
class CallWatchdogs;
class CallNotifications;

// What the controller is built from. Missing optional parts mean: no path memory, no network
// key, no debug switch, no group call, granted permissions, the English catalogue.
struct CallControllerParts {
  CallTransport* transport = nullptr;
  std::shared_ptr<CallPlatform> platform;
  std::shared_ptr<CallSounds> sounds;
  std::shared_ptr<CallAudioRouter> audio;
  std::shared_ptr<CellularCalls> cellular;
  std::shared_ptr<SimulationClock> clock;
  CallPeerFactory peerFactory;
  CallPeerFactory listenOnlyFactory;
  std::function<void(const QString& purpose, std::function<void(MicPermission)>)> askMic;
  // Asks the person for the microphone (a prompt where the platform has one), and opens the
  // system's settings where only they can grant it. Missing: granted, and nothing to open.
  std::function<void(std::function<void(MicPermission)>)> requestMic;
  std::function<void()> openMicSettings;
  std::function<void(std::function<void(bool)>)> cameraGranted;
  std::shared_ptr<CallPathMemory> pathMemory;
  std::function<void(std::function<void(QString)>)> networkKey;
  std::function<QStringList(const QString& networkKey)> verdictClasses;
  std::function<bool()> relayOnly;
  std::function<bool()> relayTcp;
  std::function<bool()> callElsewhere;
  std::function<PeerIdentity(const QString& userId)> identity;
  std::function<void(const QString& event, const QVariantMap& fields)> connLog;
  std::shared_ptr<const L10n> l10n;
  std::function<CallVideoProfile()> videoProfile;
  // Asked as a call starts or is answered. Missing: both devices there.
  std::function<CallAudioDevices()> audioDevices;
};

struct CallContext {
  using Timer = std::optional<SimulationClock::TimerId>;

  CallControllerParts parts;
  // Expires with the controller: a reply that comes later finds it gone and does nothing.
  std::shared_ptr<int> life = std::make_shared<int>(0);
  std::optional<CallState> state;
  CallP current;
  bool disposed = false;
  std::optional<BrokenCallRefusal> broken;
  // Told after each publish.
  std::function<void()> published;

  CallEnding* ending = nullptr;
  CallMedia* media = nullptr;
  CallVideoControl* video = nullptr;
  CallConnection* connection = nullptr;
  CallRungs* rungs = nullptr;
  CallWatchdogs* watchdogs = nullptr;
  CallNotifications* notifications = nullptr;

  bool live(const CallP& c) const { return c && c == current && !c->finished; }
  void publish(std::optional<CallState> s);
  // Publishes a change of the present call's state; nothing for a call that is not present.
  void set(const CallP& c, const std::function<void(CallState&)>& change);
  void log(const QString& event, const CallP& c, QVariantMap fields = {});
  void send(const CallP& c, CallSignalOut out, std::function<void(std::optional<CallTransportError>)> done = {});
  void arm(Timer& slot, int ms, std::function<void()> fn);
  void stop(Timer& slot);
  QDateTime now() const { return parts.clock->now(); }
  PeerIdentity identity(const QString& userId) const {
    return parts.identity ? parts.identity(userId) : PeerIdentity{};
  }

  template <class F>
  auto whileLive(const CallP& c, F f) {
    std::weak_ptr<CallSession> weak = c;
    std::weak_ptr<int> alive = life;
    return [this, weak, alive, f = std::move(f)](auto&&... args) {
      auto call = weak.lock();
      if (!call || alive.expired() || !live(call)) return;
      f(call, std::forward<decltype(args)>(args)...);
    };
  }
};

}  // namespace orlind::app::calls
