#pragma once

// The app-wide holder of the one-to-one call: the call transport of the signed-in account,
// the desktop call platform and the controller over them. A new messaging session (another
// account, signing out) builds a new transport and controller; the old controller's
// teardown ends a call it still holds.

#include <QObject>

#include <memory>

#include "calls/call_controller.h"
#include "shell/state/provider.h"

namespace orlind::app {
class MessagingSession;
class DesktopNotifier;
class NetVerdicts;
class NetworkTypeNotifier;
class SharedPreferences;
}  // namespace orlind::app

namespace orlind::app::calls {

namespace rtc {
class RtcPlatform;
}

// The present network's key as calls read it (`CallControllerParts::networkKey`); empty while
// the platform has not named the network's type.
std::function<void(std::function<void(QString)>)> callNetworkKeyOf(NetworkTypeNotifier& network);
// The network checks' verdict classes for a network key (`CallControllerParts::verdictClasses`).
std::function<QStringList(const QString& key)> callVerdictClassesOf(NetVerdicts& verdicts);
// How old a network's verdict a call still starts by.
inline constexpr qint64 kCallVerdictMs = 300'000;

// Reduces the device's connectivity reports to real changes: the kinds' names sorted and
// joined by ","; a repeat, an empty text and "none" are no change.
class NetworkChangeFilter {
 public:
  bool take(QStringList kinds);
  const QString& last() const { return _last; }

 private:
  QString _last;
  bool _seen = false;
};

class CallServices : public QObject {
  Q_OBJECT
 public:
  // `rtc` is the platform's WebRTC; without one a call cannot open its media and ends as failed.
  // The calls' timers run on `clock` (the app's clock), else on the system's. `prefs` keeps
  // the paths that worked and the debug switches; without it neither is kept.
  CallServices(MessagingSession& session, DesktopNotifier* notifier, rtc::RtcPlatform* rtc,
               QObject* parent = nullptr, std::shared_ptr<SimulationClock> clock = {},
               std::shared_ptr<SharedPreferences> prefs = {});
  ~CallServices() override;

  CallController& controller() const { return *_controller; }
  CallTransport& transport() const { return *_transport; }
  // The audio routing the calls and the self-test share; a host that routes audio sets its
  // own (the controller is built anew on it).
  std::shared_ptr<CallAudioRouter> audioRouter() const { return _audio; }
  void setAudioRouter(std::shared_ptr<CallAudioRouter> audio);
  // Which sound devices the computer has, asked as a call starts or is answered; without it
  // both are taken to be there.
  void setAudioDevices(std::function<CallAudioDevices()> devices) { _audioDevices = std::move(devices); }
  // The computer's sound devices now, as the calls (the group call too) find them.
  CallAudioDevices audioDevices() const { return _audioDevices ? _audioDevices() : CallAudioDevices{}; }
  // Who a peer is, for the call's alerts and notices; without it every peer is unknown.
  void setIdentity(std::function<PeerIdentity(const QString& userId)> identity) { _identity = std::move(identity); }
  // The time on the calls' clock, which the running call time counts on.
  QDateTime now() const;
  // The system's call integration and the tones, shared with the group call.
  std::shared_ptr<CallPlatform> platform() const { return _platform; }
  std::shared_ptr<CallSounds> sounds() const { return _sounds; }
  // While this answers true (a group call rings or runs) no one-to-one call starts or rings.
  void setCallElsewhere(std::function<bool()> elsewhere) { _callElsewhere = std::move(elsewhere); }
  // The present network's key (answered once, maybe later) and the network checks' verdict
  // classes for a key: a call remembers its path per network and starts on the relay over
  // TCP where UDP was found blocked. Without them calls start on the direct path.
  void setNetwork(std::function<void(std::function<void(QString)>)> key,
                  std::function<QStringList(const QString& key)> verdictClasses) {
    _networkKey = std::move(key);
    _verdictClasses = std::move(verdictClasses);
  }

 signals:
  void controllerChanged();

 private:
  void rebuild();
  void watchNetwork();
  MessagingSession& _session;
  NetworkChangeFilter _network;
  QMetaObject::Connection _brokenWatch;
  rtc::RtcPlatform* _rtc;
  std::shared_ptr<SimulationClock> _clock;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<CallPlatform> _platform;
  std::shared_ptr<CallSounds> _sounds;
  std::shared_ptr<CallAudioRouter> _audio = std::make_shared<CallAudioRouter>();
  std::unique_ptr<CallTransport> _transport;
  std::unique_ptr<CallController> _controller;
  std::function<PeerIdentity(const QString&)> _identity;
  std::function<CallAudioDevices()> _audioDevices;
  std::function<bool()> _callElsewhere;
  std::function<void(std::function<void(QString)>)> _networkKey;
  std::function<QStringList(const QString&)> _verdictClasses;
};

// The WebRTC the calls of a scope run on: the desktop's media, unless the scope was given
// another platform (`overrideWith`) before its first call service was made.
class CallRtcHolder : public QObject {
  Q_OBJECT
 public:
  // `desktop`: the platform is the desktop's, so the calls use its sound outputs and devices.
  explicit CallRtcHolder(rtc::RtcPlatform* platform, bool desktop = false,
                         QObject* parent = nullptr)
      : QObject(parent), _platform(platform), _desktop(desktop) {}
  rtc::RtcPlatform* platform() const { return _platform; }
  bool desktop() const { return _desktop; }

 private:
  rtc::RtcPlatform* _platform;
  bool _desktop;
};

extern const Provider<CallRtcHolder> callRtcProvider;

extern const Provider<CallServices> callServicesProvider;

}  // namespace orlind::app::calls
