#pragma once

// The call host's view of the one-to-one call: the present call's state as the call screens
// read it, the host's minimised flag and the actions of its controls. It follows the call
// holder across a rebuild of the controller.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include "calls/call_types.h"
#include "core/state/provider.h"

namespace orlind::app {
class ChatListNotifier;
class ContactsNotifier;
class AppRouter;
class ProviderScope;
class TrustDialogs;
}  // namespace orlind::app

namespace orlind::app::calls {

class CallServices;
class CallController;
class CallVideoRenderers;
class ChatVoiceRequest;

// The catalogue key of the status line for a state; empty for a running call.
QString callStatusKey(const CallState& s);
// The catalogue key of an ended call's line for its end reason.
QString callEndKey(std::optional<CallEndReason> reason);

class CallHostModel : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool present READ present NOTIFY presentChanged)
  Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(bool incoming READ incoming NOTIFY incomingChanged)
  Q_PROPERTY(bool ended READ ended NOTIFY endedChanged)
  Q_PROPERTY(bool minimised READ minimised NOTIFY minimisedChanged)
  Q_PROPERTY(QString peerUserId READ peerUserId NOTIFY peerUserIdChanged)
  Q_PROPERTY(QString peerName READ peerName NOTIFY peerNameChanged)
  Q_PROPERTY(QString peerPhone READ peerPhone NOTIFY peerPhoneChanged)
  Q_PROPERTY(QVariantMap card READ card NOTIFY cardChanged)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusKeyChanged)
  Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
  Q_PROPERTY(bool localVideo READ localVideo NOTIFY localVideoChanged)
  Q_PROPERTY(bool remoteVideo READ remoteVideo NOTIFY remoteVideoChanged)
  Q_PROPERTY(bool showsVideo READ showsVideo NOTIFY showsVideoChanged)
  Q_PROPERTY(bool videoOffered READ videoOffered NOTIFY videoOfferedChanged)
  Q_PROPERTY(bool cameraUsable READ cameraUsable NOTIFY cameraUsableChanged)
  Q_PROPERTY(bool offerVoice READ offerVoice NOTIFY offerVoiceChanged)
  Q_PROPERTY(bool timerShown READ timerShown NOTIFY timerShownChanged)
  Q_PROPERTY(double connectedAtMs READ connectedAtMs NOTIFY connectedAtMsChanged)
  Q_PROPERTY(QObject* videoRenderers READ videoRenderers NOTIFY videoRenderersChanged)
  Q_PROPERTY(QString peerLevel READ peerLevel NOTIFY peerLevelChanged)
  Q_PROPERTY(QString ourLevel READ ourLevel NOTIFY ourLevelChanged)
  Q_PROPERTY(bool linkBetween READ linkBetween NOTIFY linkBetweenChanged)
  Q_PROPERTY(QString pathLevel READ pathLevel NOTIFY pathLevelChanged)
  Q_PROPERTY(QString audioRoute READ audioRoute NOTIFY audioRouteChanged)
  Q_PROPERTY(QStringList routes READ routes NOTIFY routesChanged)
  Q_PROPERTY(bool canPickRoute READ canPickRoute NOTIFY canPickRouteChanged)
  Q_PROPERTY(bool routePickerOpen READ routePickerOpen NOTIFY routePickerOpenChanged)
  Q_PROPERTY(bool micMissing READ micMissing NOTIFY micMissingChanged)
  Q_PROPERTY(bool micBlocked READ micBlocked NOTIFY micBlockedChanged)
  Q_PROPERTY(bool micSilent READ micSilent NOTIFY micSilentChanged)
  Q_PROPERTY(bool noMicrophone READ noMicrophone NOTIFY noMicrophoneChanged)
  Q_PROPERTY(bool noSpeaker READ noSpeaker NOTIFY noSpeakerChanged)
  Q_PROPERTY(QString videoNotice READ videoNotice NOTIFY videoNoticeChanged)
  Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
  Q_PROPERTY(bool frontCamera READ frontCamera NOTIFY frontCameraChanged)
 public:
  CallHostModel(CallServices& services, ChatListNotifier* chats, AppRouter* router, ChatVoiceRequest* voice, QObject* parent = nullptr);
  ~CallHostModel() override;

  bool present() const { return _state.has_value(); }
  QString phase() const { return _state ? phaseName(_state->phase) : QString(); }
  bool incoming() const { return _state && _state->phase == CallPhase::incoming; }
  bool ended() const { return _state && _state->phase == CallPhase::ended; }
  bool minimised() const { return _minimised; }
  QString peerUserId() const { return _state ? _state->peerUserId : QString(); }
  // The peer's name, else formatted number; empty for a peer the app does not know (the
  // screens say "Unknown number").
  QString peerName() const;
  // The peer's formatted number under the name, when both are known; else empty.
  QString peerPhone() const;
  // The secretary's card of a caller it puts through: headline, lines, reason, urgent and
  // callbacks (the callback choices in minutes); empty without one.
  QVariantMap card() const;
  // Who the peer is, from the chat list and the contacts; watched for changes.
  void setContacts(ContactsNotifier* contacts);
  QString statusKey() const { return _state ? callStatusKey(*_state) : QString(); }
  bool muted() const { return _state && _state->muted; }
  bool localVideo() const { return _state && _state->localVideo; }
  bool remoteVideo() const { return _state && _state->remoteVideo; }
  bool showsVideo() const { return _state && _state->showsVideo(); }
  // An incoming video call that this side can answer with video.
  bool videoOffered() const { return _state && _state->video && _state->videoAvailable != false; }
  bool cameraUsable() const { return _state && _state->videoAvailable != false; }
  bool offerVoice() const { return _state && _state->offerVoice; }
  // The running call time replaces the status line while the call runs unheld.
  bool timerShown() const;
  double connectedAtMs() const {
    return _state && _state->connectedAt ? double(_state->connectedAt->toMSecsSinceEpoch()) : 0;
  }

  // The link levels the peer reported and this side measured ("unknown", "good", ...).
  QString peerLevel() const { return linkLevelName(_state ? _state->peerLevel : CallLinkLevel::unknown); }
  QString ourLevel() const { return linkLevelName(_state ? _state->ourLevel : CallLinkLevel::unknown); }
  // The present call's video renderers, for the video stage; none without a call.
  QObject* videoRenderers() const;
  // Both sides good but the path between them not: the bars show the path's level.
  bool linkBetween() const { return _state && _state->linkBetween(); }
  QString pathLevel() const { return linkLevelName(_state ? _state->pathLevel : CallLinkLevel::unknown); }
  // The route the call's sound takes ("earpiece", "speaker", "wired", "bluetooth"; empty
  // while none is known) and those on offer, in the order they are offered.
  QString audioRoute() const;
  QStringList routes() const;
  bool canPickRoute() const { return _state && _state->canPickRoute(); }
  // The route choices are open; they close when the call ends or goes.
  bool routePickerOpen() const { return _routePickerOpen; }
  bool micMissing() const { return _state && _state->micMissing; }
  bool micBlocked() const { return _state && _state->micBlocked; }
  bool micSilent() const { return _state && _state->micSilent; }
  // The computer has no microphone, or no speaker or headphones, for the call.
  bool noMicrophone() const { return _state && _state->noMicrophone; }
  bool noSpeaker() const { return _state && _state->noSpeaker; }
  bool connected() const { return _state && _state->connectedAt.has_value(); }
  bool frontCamera() const { return _state && _state->camera == CallCamera::front; }
  // "cameraDenied", "noCamera", "peerOld", or empty.
  QString videoNotice() const;

  // Places a call to a person; false when a call is already under way or none can start.
  Q_INVOKABLE bool place(const QString& peerUserId, bool video);
  Q_INVOKABLE void accept();
  Q_INVOKABLE void acceptVideo();
  Q_INVOKABLE void decline();
  // The secretary tells the caller this side calls back in that many minutes.
  Q_INVOKABLE void callbackLater(int minutes);
  Q_INVOKABLE void hangUp();
  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void toggleCamera();
  Q_INVOKABLE void minimise();
  Q_INVOKABLE void restore();
  Q_INVOKABLE void dismiss();
  Q_INVOKABLE void sendVoiceInstead();
  Q_INVOKABLE void toggleRoutePicker();
  // Sends the call's sound through the named route and closes the choices.
  Q_INVOKABLE void selectRoute(const QString& route);
  // The microphone banner's action: asks for the microphone again.
  Q_INVOKABLE void allowMicrophone();
  // The camera-settings button under the notice of a refused camera: the system's settings
  // for this app, where the platform has them (this desktop has none, so nothing opens).
  Q_INVOKABLE void openCameraSettings();
  void setOpenSettings(std::function<void()> open) { _openSettings = std::move(open); }
  // The time on the calls' clock (ms since the epoch), for the running call time.
  Q_INVOKABLE double nowMs() const;
  // The system back action: a running call on the full page is minimised and an ended one
  // dismissed (true, handled); otherwise the router handles it (false).
  Q_INVOKABLE bool back();

  // A call the core refused because the peer's security code changed asks, on these
  // questions, whether to call anyway (placing it again), compare or leave it.
  void setTrustScope(ProviderScope* scope);
  // The person's answer to trustAsked: "send", "compare", "cancel"; anything else dismisses.
  Q_INVOKABLE void answerTrust(const QString& choice);

 signals:
  // Each told only when its property's value changes.
  void presentChanged();
  void phaseChanged();
  void incomingChanged();
  void endedChanged();
  void minimisedChanged();
  void peerUserIdChanged();
  void peerNameChanged();
  void peerPhoneChanged();
  void cardChanged();
  void statusKeyChanged();
  void mutedChanged();
  void localVideoChanged();
  void remoteVideoChanged();
  void showsVideoChanged();
  void videoOfferedChanged();
  void cameraUsableChanged();
  void offerVoiceChanged();
  void timerShownChanged();
  void connectedAtMsChanged();
  void videoRenderersChanged();
  void peerLevelChanged();
  void ourLevelChanged();
  void linkBetweenChanged();
  void pathLevelChanged();
  void audioRouteChanged();
  void routesChanged();
  void canPickRouteChanged();
  void routePickerOpenChanged();
  void micMissingChanged();
  void micBlockedChanged();
  void micSilentChanged();
  void noMicrophoneChanged();
  void noSpeakerChanged();
  void videoNoticeChanged();
  void connectedChanged();
  void frontCameraChanged();
  // kind: "call".
  void trustAsked(const QString& kind, const QString& name);

 private:
  CallController* controller() const;
  void askAfterBrokenRefusal();
  void attach();
  void refresh();
  // Tells each property whose value differs from the one last told.
  void notifyChanges();

  CallServices& _services;
  ChatListNotifier* _chats;
  ContactsNotifier* _contacts = nullptr;
  AppRouter* _router;
  ChatVoiceRequest* _voice;
  std::optional<CallState> _state;
  std::shared_ptr<CallVideoRenderers> _renderers;  // kept while the stage may draw from them
  bool _minimised = false;
  bool _routePickerOpen = false;
  QByteArray _seenCallId;
  std::optional<CallPhase> _seenPhase;
  QMetaObject::Connection _stateWatch;
  std::function<void()> _openSettings;
  ProviderScope* _scope = nullptr;
  TrustDialogs* _trust = nullptr;
  QVariantList _told;  // the properties' values as last told, in declaration order
};

extern const Provider<CallHostModel> callHostProvider;

}  // namespace orlind::app::calls
