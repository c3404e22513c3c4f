#pragma once

// The present call's sound as the call screens show it: muting, the route the sound takes
// and the choice between routes, and what keeps one side from hearing the other. The call
// host owns it and reads the call for it; `follow` after each change of the call, then
// `signalChanges`. UI thread only.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

#include "calls/call_types.h"
#include "shell/property_watch.h"

namespace orlind::app::calls {

class CallServices;

class CallHostAudio : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
  Q_PROPERTY(QString route READ route NOTIFY routeChanged)
  Q_PROPERTY(QStringList routes READ routes NOTIFY routesChanged)
  Q_PROPERTY(bool canPickRoute READ canPickRoute NOTIFY canPickRouteChanged)
  Q_PROPERTY(bool routePickerOpen READ routePickerOpen NOTIFY routePickerOpenChanged)
  Q_PROPERTY(bool micMissing READ micMissing NOTIFY micMissingChanged)
  Q_PROPERTY(bool micBlocked READ micBlocked NOTIFY micBlockedChanged)
  Q_PROPERTY(bool micSilent READ micSilent NOTIFY micSilentChanged)
  Q_PROPERTY(bool noMicrophone READ noMicrophone NOTIFY noMicrophoneChanged)
  Q_PROPERTY(bool noSpeaker READ noSpeaker NOTIFY noSpeakerChanged)
 public:
  // `state` is the host's copy of the call, which outlives this part.
  CallHostAudio(CallServices& services, const std::optional<CallState>& state,
                QObject* parent = nullptr);

  bool muted() const { return _state && _state->muted; }
  // The route the sound takes ("earpiece", "speaker", "wired", "bluetooth"; empty while none
  // is known) and those on offer, in the order they are offered.
  QString route() const;
  QStringList routes() const;
  bool canPickRoute() const { return _state && _state->canPickRoute(); }
  // The route choices are open; they close when the call ends or goes, or when nothing is
  // left to choose between.
  bool routePickerOpen() const { return _pickerOpen; }
  bool micMissing() const { return _state && _state->micMissing; }
  bool micBlocked() const { return _state && _state->micBlocked; }
  bool micSilent() const { return _state && _state->micSilent; }
  // The computer has no microphone, or no speaker or headphones, for the call.
  bool noMicrophone() const { return _state && _state->noMicrophone; }
  bool noSpeaker() const { return _state && _state->noSpeaker; }

  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void toggleRoutePicker();
  // Sends the call's sound through the named route and closes the choices; a name that is
  // no route does nothing.
  Q_INVOKABLE void selectRoute(const QString& route);
  // The microphone banner's action: asks for the microphone again.
  Q_INVOKABLE void allowMicrophone();

  // Takes the call as it now stands (the choices close once there is nothing to choose).
  void follow();
  // Signals each property whose value differs from the one last signalled.
  void signalChanges() { _watch.signalChanges(); }

 signals:
  void mutedChanged();
  void routeChanged();
  void routesChanged();
  void canPickRouteChanged();
  void routePickerOpenChanged();
  void micMissingChanged();
  void micBlockedChanged();
  void micSilentChanged();
  void noMicrophoneChanged();
  void noSpeakerChanged();

 private:
  CallServices& _services;
  const std::optional<CallState>& _state;
  bool _pickerOpen = false;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app::calls
