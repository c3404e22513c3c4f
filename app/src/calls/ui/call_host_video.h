#pragma once

// The present call's video as the call screens show it: which cameras run, whether video
// shows at all or can be answered, the renderers the stage draws from and why video cannot
// show. The call host owns it and reads the call for it; `follow` after each change of the
// call, then `signalChanges`. UI thread only.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "calls/call_types.h"
#include "shell/property_watch.h"

namespace orlind::app::calls {

class CallServices;
class CallVideoRenderers;

class CallHostVideo : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool localVideo READ localVideo NOTIFY localVideoChanged)
  Q_PROPERTY(bool remoteVideo READ remoteVideo NOTIFY remoteVideoChanged)
  Q_PROPERTY(bool showsVideo READ showsVideo NOTIFY showsVideoChanged)
  Q_PROPERTY(bool videoOffered READ videoOffered NOTIFY videoOfferedChanged)
  Q_PROPERTY(bool cameraUsable READ cameraUsable NOTIFY cameraUsableChanged)
  Q_PROPERTY(QObject* videoRenderers READ videoRenderers NOTIFY videoRenderersChanged)
  Q_PROPERTY(QString videoNotice READ videoNotice NOTIFY videoNoticeChanged)
  Q_PROPERTY(bool frontCamera READ frontCamera NOTIFY frontCameraChanged)
 public:
  // `state` is the host's copy of the call, which outlives this part.
  CallHostVideo(CallServices& services, const std::optional<CallState>& state,
                QObject* parent = nullptr);
  ~CallHostVideo() override;

  bool localVideo() const { return _state && _state->localVideo; }
  bool remoteVideo() const { return _state && _state->remoteVideo; }
  bool showsVideo() const { return _state && _state->showsVideo(); }
  // An incoming video call that this side can answer with video.
  bool videoOffered() const { return _state && _state->video && _state->videoAvailable != false; }
  bool cameraUsable() const { return _state && _state->videoAvailable != false; }
  // The present call's video renderers, for the video stage; none without a call.
  QObject* videoRenderers() const;
  // "cameraDenied", "noCamera", "peerOld", or empty.
  QString videoNotice() const;
  bool frontCamera() const { return _state && _state->camera == CallCamera::front; }

  // Starts or stops this side's camera; an ended call keeps it as it is.
  Q_INVOKABLE void toggleCamera();
  // The camera-settings button under the notice of a refused camera: the system's settings
  // for this app, where the platform has them (this desktop has none, so nothing opens).
  Q_INVOKABLE void openCameraSettings();
  void setOpenSettings(std::function<void()> open) { _openSettings = std::move(open); }

  // Takes the call as it now stands: the renderers are kept while a call may draw from them.
  void follow();
  // Signals each property whose value differs from the one last signalled.
  void signalChanges() { _watch.signalChanges(); }

 signals:
  void localVideoChanged();
  void remoteVideoChanged();
  void showsVideoChanged();
  void videoOfferedChanged();
  void cameraUsableChanged();
  void videoRenderersChanged();
  void videoNoticeChanged();
  void frontCameraChanged();

 private:
  CallServices& _services;
  const std::optional<CallState>& _state;
  std::shared_ptr<CallVideoRenderers> _renderers;
  std::function<void()> _openSettings;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app::calls
