#pragma once

// The call host's view of the one-to-one call: the present call's phase, peer and status as
// the call screens read them, the host's minimised flag and the call's actions; its sound,
// video and link quality are parts of their own (`audio`, `video`, `link`) that it owns and
// tells after each change. It follows the call holder across a rebuild of the controller.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "calls/ui/call_host_audio.h"
#include "calls/ui/call_host_link.h"
#include "calls/ui/call_host_video.h"
#include "calls/ui/caller_card.h"
#include "calls/call_types.h"
#include "shell/property_watch.h"
#include "shell/state/provider.h"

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
class ChatVoiceRequest;

// The catalogue key of the status line for a state; empty for a running call.
QString callStatusKey(const CallState& s);
// The catalogue key of an ended call's line for its end reason.
QString callEndKey(std::optional<CallEndReason> reason);

class CallHostModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool present READ present NOTIFY presentChanged)
  Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(bool incoming READ incoming NOTIFY incomingChanged)
  Q_PROPERTY(bool ended READ ended NOTIFY endedChanged)
  Q_PROPERTY(bool minimised READ minimised NOTIFY minimisedChanged)
  Q_PROPERTY(QString peerUserId READ peerUserId NOTIFY peerUserIdChanged)
  Q_PROPERTY(QString peerName READ peerName NOTIFY peerNameChanged)
  Q_PROPERTY(QString peerPhone READ peerPhone NOTIFY peerPhoneChanged)
  Q_PROPERTY(orlind::app::calls::CallerCard card READ card NOTIFY cardChanged)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY statusKeyChanged)
  Q_PROPERTY(bool offerVoice READ offerVoice NOTIFY offerVoiceChanged)
  Q_PROPERTY(bool timerShown READ timerShown NOTIFY timerShownChanged)
  Q_PROPERTY(double connectedAtMs READ connectedAtMs NOTIFY connectedAtMsChanged)
  Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
  Q_PROPERTY(orlind::app::calls::CallHostAudio* audio READ audio CONSTANT)
  Q_PROPERTY(orlind::app::calls::CallHostVideo* video READ video CONSTANT)
  Q_PROPERTY(orlind::app::calls::CallHostLink* link READ link CONSTANT)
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
  // The secretary's card of a caller it puts through.
  CallerCard card() const;
  // Who the peer is, from the chat list and the contacts; watched for changes.
  void setContacts(ContactsNotifier* contacts);
  QString statusKey() const { return _state ? callStatusKey(*_state) : QString(); }
  bool offerVoice() const { return _state && _state->offerVoice; }
  // The running call time replaces the status line while the call runs unheld.
  bool timerShown() const;
  double connectedAtMs() const {
    return _state && _state->connectedAt ? double(_state->connectedAt->toMSecsSinceEpoch()) : 0;
  }
  bool connected() const { return _state && _state->connectedAt.has_value(); }

  // The call's parts: its sound, its video and its link quality.
  CallHostAudio* audio() const { return _audio; }
  CallHostVideo* video() const { return _video; }
  CallHostLink* link() const { return _link; }

  // Places a call to a person; false when a call is already under way or none can start.
  Q_INVOKABLE bool place(const QString& peerUserId, bool video);
  Q_INVOKABLE void accept();
  Q_INVOKABLE void acceptVideo();
  Q_INVOKABLE void decline();
  // The secretary tells the caller this side calls back in that many minutes.
  Q_INVOKABLE void callbackLater(int minutes);
  Q_INVOKABLE void hangUp();
  Q_INVOKABLE void minimise();
  Q_INVOKABLE void restore();
  Q_INVOKABLE void dismiss();
  Q_INVOKABLE void sendVoiceInstead();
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
  void offerVoiceChanged();
  void timerShownChanged();
  void connectedAtMsChanged();
  void connectedChanged();
  // kind: "call".
  void trustAsked(const QString& kind, const QString& name);

 private:
  CallController* controller() const;
  void askAfterBrokenRefusal();
  void attach();
  void refresh();
  // Signals each property, the parts' too, whose value differs from the one last signalled.
  void notifyChanges();

  CallServices& _services;
  ChatListNotifier* _chats;
  ContactsNotifier* _contacts = nullptr;
  AppRouter* _router;
  ChatVoiceRequest* _voice;
  std::optional<CallState> _state;
  // Read the state above: built after it, owned as children.
  CallHostAudio* _audio;
  CallHostVideo* _video;
  CallHostLink* _link;
  bool _minimised = false;
  QByteArray _seenCallId;
  std::optional<CallPhase> _seenPhase;
  QMetaObject::Connection _stateWatch;
  ProviderScope* _scope = nullptr;
  TrustDialogs* _trust = nullptr;
  PropertyWatch _watch{this, &staticMetaObject};
};

extern const Provider<CallHostModel> callHostProvider;

}  // namespace orlind::app::calls
