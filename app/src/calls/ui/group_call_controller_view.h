#pragma once

// The group call controller as the screens' backend: every change of the controller becomes
// one snapshot for the view model, and the screens' actions go back to the controller. Names
// and pictures come from the app's group information and peer identities, through the two
// look-ups the app gives.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "calls/group/group_call_controller.h"
#include "calls/ui/group_call_view.h"
#include "shell/state/provider.h"

namespace orlind::app::calls {

struct GroupCallViewSources {
  // The group of a chat (`groupCallGroup`).
  std::function<GroupCallName(const QString& chatId)> group;
  // A member of a chat (`groupCallMember`).
  std::function<GroupCallName(const QString& chatId, const QString& userId)> member;
  // The call camera permission; this desktop build may always use the camera.
  std::function<bool()> cameraGranted = [] { return true; };
  // Opens the system's permission settings; nothing on this build.
  std::function<void()> openPermissionSettings = [] {};
  // Joins a heard call the way the chat entry does (refused while another call runs); `say`
  // is given the catalogue key of why not. None: the controller joins straight.
  std::function<void(const GroupCallHeard&, bool video, std::function<void(const QString&)> say)> joinHeard;
  std::shared_ptr<SimulationClock> clock;
};

class GroupCallControllerView : public QObject, public GroupCallBackend {
  Q_OBJECT
 public:
  GroupCallControllerView(GroupCallController* controller, GroupCallViewSources sources, QObject* parent = nullptr);

  // Follows another controller (the app's is rebuilt for a new account); none: no call.
  void setController(GroupCallController* controller);

  GroupCallViewModel& model() { return *_model; }
  // The controller's state as the screens show it.
  GroupCallSnapshot snapshot() const;
  // Shows the controller's state again (after a change of names the controller does not see).
  void refresh();

  void join(bool video) override {
    if (_controller) _controller->join(video, std::nullopt);
  }
  void decline() override {
    if (_controller) _controller->decline();
  }
  void leave() override {
    if (_controller) _controller->leave();
  }
  void setMic(bool on) override {
    if (_controller) _controller->setMic(on);
  }
  void setCamera(bool on) override {
    if (_controller) _controller->setCamera(on);
  }
  bool cameraGranted() override { return _sources.cameraGranted ? _sources.cameraGranted() : true; }
  void cameraNotAllowed() override {
    if (_controller) _controller->cameraNotAllowed();
  }
  void retryMic() override {
    if (_controller) _controller->retryMic();
  }
  void openPermissionSettings() override {
    if (_sources.openPermissionSettings) _sources.openPermissionSettings();
  }
  std::optional<HeardGroupCall> heardIn(const QString& chatId) const override;
  void joinHeard(const HeardGroupCall& heard, bool video) override;
  qint64 nowMs() const override;

 private:
  GroupCallName memberOf(const QString& chatId, const QString& userId) const;

  QPointer<GroupCallController> _controller;
  QMetaObject::Connection _watch;
  GroupCallViewSources _sources;
  GroupCallViewModel* _model;
};

// The app's group call as its screens read it, following the app's controller.
extern const Provider<GroupCallControllerView> groupCallViewProvider;

}  // namespace orlind::app::calls
