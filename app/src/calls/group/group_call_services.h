#pragma once

// The app-wide holder of the group call: the group call transport of the signed-in account
// (core-backed over the messenger, else the demo one), the microphone and camera the call
// shares among its peers, and the controller over them. A new session or account builds
// a new transport and controller; the old controller's teardown closes what it held.

#include <QObject>
#include <QPointer>

#include <memory>

#include "calls/group/group_call_controller.h"
#include "calls/group/group_call_system.h"
#include "shell/state/provider.h"

namespace orlind::app {
class QuitFarewells;
class GroupInfoNotifier;
class MessagingSession;
class AccountNotifier;
class SharedPreferences;
}  // namespace orlind::app

namespace orlind::app::calls {

class CallServices;
class GroupCallNewcomers;
namespace rtc {
class RtcPlatform;
}

class GroupCallServices : public QObject {
  Q_OBJECT
 public:
  // `rtc` is the platform's WebRTC; without one the call has no media (peers fail to open).
  // `isOwner` answers whether the group's member list names the user as an owner.
  GroupCallServices(MessagingSession& session, AccountNotifier& account, CallServices& calls,
                    rtc::RtcPlatform* rtc, std::shared_ptr<SimulationClock> clock = {},
                    std::shared_ptr<SharedPreferences> prefs = {},
                    std::function<bool(const QString& chatId, const QString& userId)> isOwner = {},
                    QObject* parent = nullptr, GroupCallSystemParts system = {});
  ~GroupCallServices() override;

  GroupCallController& controller() const { return *_controller; }
  GroupCallTransport& transport() const { return *_transport; }
  GroupCallSystem& system() const { return *_system; }
  // The chat entry: starts the call of a chat, or joins the live one heard of there; `say`
  // is given the catalogue key of why not.
  void startInChat(const QString& chatId, bool video, std::function<void(const QString&)> say);
  void joinHeard(const GroupCallHeard& heard, bool video, std::function<void(const QString&)> say);
  // As the app quits, the call this device is in is left, so that the others see it go at
  // once; the farewell answers a moment after the leave was handed to the core, which puts
  // it on the wire on its next pass.
  void sayFarewellOn(QuitFarewells& farewells);
  static constexpr int kLeaveOnWireMs = 500;
  // Members added to the group of the call this device is in are told of the call, as
  // `groups` lists them.
  void tellNewMembersOf(GroupInfoNotifier& groups);

 signals:
  void controllerChanged();

 private:
  void rebuild();
  MessagingSession& _session;
  AccountNotifier& _account;
  CallServices& _calls;
  rtc::RtcPlatform* _rtc;
  std::shared_ptr<SimulationClock> _clock;
  std::shared_ptr<SharedPreferences> _prefs;
  std::function<bool(const QString&, const QString&)> _isOwner;
  GroupCallSystemParts _systemParts;
  GroupCallEntry entry(std::function<void(const QString&)> say) const;
  std::shared_ptr<SharedWebRtcMicrophone> _mic;
  std::shared_ptr<SharedWebRtcCamera> _camera;
  std::unique_ptr<GroupCallTransport> _transport;
  std::unique_ptr<GroupCallController> _controller;
  std::unique_ptr<GroupCallSystem> _system;
  QPointer<QuitFarewells> _farewells;
  int _farewell = 0;
  std::unique_ptr<GroupCallNewcomers> _newcomers;
};

extern const Provider<GroupCallServices> groupCallServicesProvider;

// What the app keeps alive from its start, so that a group call rings whatever screen is
// open: the services, whose system side raises the ring notice and the call-elsewhere flag.
class GroupCallSystemHolder : public QObject {
  Q_OBJECT
 public:
  explicit GroupCallSystemHolder(GroupCallServices& services) : _services(services) {}
  GroupCallServices& services() const { return _services; }

 private:
  GroupCallServices& _services;
};

extern const Provider<GroupCallSystemHolder> groupCallSystemProvider;

}  // namespace orlind::app::calls
