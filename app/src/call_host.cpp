/*
 * Presents the current call to the user interface and passes the user's actions on to the call
 * controller. The controller owns the call: refresh copies its state, lets the audio and video
 * parts follow, works out whether the call is still minimised, and then signals all parts. Actions
 * such as accept or hangUp go straight to the controller and come back as a state change. When the
 * controller is replaced, attach moves the connection to the new one. The provider at the end
 * builds the host and wires in contacts, trust questions, photo prefetching and permissions.
 */
#include "call_host.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>

#include "calls/call_peer.h"
#include "calls/call_services.h"
#include "calls/ui/call_debug_tools.h"
#include "calls/ui/call_voice_request.h"
#include "data/media/app_permissions.h"
#include "data/messaging/chat_state.h"
#include "data/router.h"
#include "features/profile/profile_photo_view.h"
#include "features/safety/peer_trust.h"

namespace orlind::app::calls {

// Answers a text key, not the text itself. The switch has no default, so a compiler can warn when
// a new reason is added without a key.
QString callEndKey(std::optional<CallEndReason> reason) {
  if (!reason) return QStringLiteral("callEnded");
  switch (*reason) {
    case CallEndReason::declined:
      return QStringLiteral("callEndDeclined");
    case CallEndReason::noAnswer:
      return QStringLiteral("callEndNoAnswer");
    case CallEndReason::busy:
      return QStringLiteral("callEndBusy");
    case CallEndReason::failed:
      return QStringLiteral("callEndFailed");
    case CallEndReason::network:
      return QStringLiteral("callEndNetwork");
    case CallEndReason::missed:
      return QStringLiteral("callLineMissed");
    case CallEndReason::answeredElsewhere:
      return QStringLiteral("callEndAnsweredElsewhere");
    case CallEndReason::declinedElsewhere:
      return QStringLiteral("callEndDeclinedElsewhere");
    case CallEndReason::micDenied:
      return QStringLiteral("callEndMicDesktop");
    case CallEndReason::offline:
      return QStringLiteral("callEndOffline");
    case CallEndReason::unavailable:
      return QStringLiteral("callEndUnavailable");
    case CallEndReason::callbackLater:
      return QStringLiteral("callEndCallbackLater");
    case CallEndReason::peerNoMic:
      return QStringLiteral("callEndPeerNoMic");
    // A hang-up by either side needs no explanation, so it shares the plain key with a call that
    // has no reason.
    case CallEndReason::hungUp:
    case CallEndReason::remoteHungUp:
      break;
  }
  return QStringLiteral("callEnded");
}

QString callStatusKey(const CallState& s) {
  switch (s.phase) {
    case CallPhase::calling:
      return QStringLiteral("callCalling");
    case CallPhase::ringing:
      return QStringLiteral("callRinging");
    case CallPhase::incoming:
      // The card is tested before the kind of call, so a video call with a card shows the card's
      // status.
      if (s.card) return QStringLiteral("callSecretaryStatus");
      return s.video ? QStringLiteral("callIncomingVideo") : QStringLiteral("callIncomingAudio");
    case CallPhase::connecting:
      return QStringLiteral("callConnecting");
    case CallPhase::active:
      // When both sides hold the call, the app's own hold is the one shown.
      if (s.held) return QStringLiteral("callHeldPhone");
      if (s.peerHeld) return QStringLiteral("callPeerHeld");
      // A running call has no status text; timerShown covers this same case once the connection
      // time is known.
      return {};
    case CallPhase::reconnecting:
      return QStringLiteral("callReconnecting");
    case CallPhase::ended:
      // An offer to send a voice message replaces the end reason, whatever that reason is.
      return s.offerVoice ? QStringLiteral("callNoPath") : callEndKey(s.endReason);
  }
  return {};
}

CallHostModel::CallHostModel(CallServices& services, ChatListNotifier* chats, AppRouter* router,
                             ChatVoiceRequest* voice, QObject* parent)
    : QObject(parent),
      _services(services),
      _chats(chats),
      _router(router),
      _voice(voice),
      _audio(new CallHostAudio(services, _state, this)),
      _video(new CallHostVideo(services, _state, this)),
      _link(new CallHostLink(_state, this)) {
  // The constructor attaches once itself; this connection repeats it whenever the services switch
  // to another controller.
  connect(&_services, &CallServices::controllerChanged, this, &CallHostModel::attach);
  if (_chats) connect(_chats, &ChatListNotifier::changed, this, &CallHostModel::notifyChanges);
  attach();
}

CallHostModel::~CallHostModel() {
  // QObject's own destructor would cut this connection only after the members of this class are
  // gone, so a late state change could reach them.
  disconnect(_stateWatch);
  if (_trust) _trust->setMounted(false);
}

CallController* CallHostModel::controller() const { return &_services.controller(); }

// The old connection goes first, so a replaced controller can no longer trigger refresh. The
// refresh at the end picks up a state the new controller may already hold, for which no signal
// will come.
void CallHostModel::attach() {
  disconnect(_stateWatch);
  _stateWatch = connect(controller(), &CallController::stateChanged, this, &CallHostModel::refresh);
  refresh();
}

void CallHostModel::refresh() {
  askAfterBrokenRefusal();
  _state = controller()->state();
  _audio->follow();
  _video->follow();
  if (!_state) {
    _minimised = false;
  } else {
    // A new call shows in full, and so does an incoming call once it is answered.
    const bool newCall = !sameCallId(_state->callId, _seenCallId);
    // Going from incoming to connecting counts as answered and opens the call in full. Going from
    // incoming to ended does not, so a minimised call that is missed stays minimised.
    const bool answered = _seenPhase == CallPhase::incoming && _state->phase != CallPhase::incoming &&
                          _state->phase != CallPhase::ended;
    if (newCall || answered) _minimised = false;
    // Stored after both comparisons above; stored earlier, the call would be compared with itself
    // and neither case could be detected.
    _seenCallId = _state->callId;
    _seenPhase = _state->phase;
  }
  // Forgetting the last call keeps its id and phase from being compared with those of the next
  // one.
  if (!_state) {
    _seenCallId.clear();
    _seenPhase.reset();
  }
  notifyChanges();
}

void CallHostModel::notifyChanges() {
  // Every part has taken the call before any signal, so a slot reads the call as one.
  _watch.signalChanges();
  _audio->signalChanges();
  _video->signalChanges();
  _link->signalChanges();
}

QString CallHostModel::peerName() const {
  if (!_state) return {};
  // Names are looked up on each read and not stored, which is why a change in chats or contacts
  // only has to signal.
  return resolvePeerIdentity(_state->peerUserId, _chats, _contacts).knownTitle().value_or(QString());
}

QString CallHostModel::peerPhone() const {
  if (!_state) return {};
  return resolvePeerIdentity(_state->peerUserId, _chats, _contacts).subtitle().value_or(QString());
}

void CallHostModel::setContacts(ContactsNotifier* contacts) {
  // The old source is disconnected so that it no longer causes signals. Null is accepted and
  // leaves the host without contacts.
  if (_contacts) disconnect(_contacts, nullptr, this, nullptr);
  _contacts = contacts;
  if (_contacts) connect(_contacts, &ContactsNotifier::changed, this, &CallHostModel::notifyChanges);
  notifyChanges();
}

double CallHostModel::nowMs() const { return double(_services.now().toMSecsSinceEpoch()); }

bool CallHostModel::timerShown() const {
  // The timer needs a known connection time and hides while either side holds the call, when a
  // status text is shown instead.
  return _state && _state->phase == CallPhase::active && _state->connectedAt && !_state->held && !_state->peerHeld;
}

bool CallHostModel::place(const QString& peerUserId, bool video) {
  // An empty id is refused here, before the controller is asked; otherwise the answer is the
  // controller's own.
  if (peerUserId.isEmpty()) return false;
  return controller()->startCall(peerUserId, video);
}

void CallHostModel::accept() { controller()->accept(false); }

// On the desktop the camera is always allowed.
void CallHostModel::acceptVideo() { controller()->accept(_video->videoOffered()); }

void CallHostModel::decline() { controller()->decline(); }
void CallHostModel::callbackLater(int minutes) { controller()->callbackLater(minutes); }

CallerCard CallHostModel::card() const {
  if (!_state || !_state->card) return {};
  const CallCard& c = *_state->card;
  return {.present = true,
          .headline = c.headline,
          .lines = c.lines,
          .reason = c.whyImportant,
          .urgent = c.urgent,
          .callbacks = callbackChoices(c)};
}
void CallHostModel::hangUp() { controller()->hangUp(); }

void CallHostModel::minimise() {
  // An ended call cannot be minimised, and a repeated request sends no signals.
  if (!_state || _state->phase == CallPhase::ended || _minimised) return;
  _minimised = true;
  notifyChanges();
}

void CallHostModel::restore() {
  if (!_minimised) return;
  _minimised = false;
  notifyChanges();
}

void CallHostModel::dismiss() {
  if (ended()) controller()->dismiss();
}

void CallHostModel::sendVoiceInstead() {
  const std::optional<QString> peer = controller()->sendVoiceInstead();
  // No peer means the controller has no voice message to offer, so neither the request nor the
  // route changes.
  if (!peer) return;
  if (!_router) {
    qDebug().noquote() << "calls: no router for the voice message (none)";
    return;
  }
  // The request is set before the route changes, so it is already in place when the chat opens.
  if (_voice) _voice->set(*peer);
  // Encoding keeps the id within one path segment: "a/b" becomes "/chats/a%2Fb" and not two
  // segments.
  _router->go(QStringLiteral("/chats/") + QString::fromUtf8(QUrl::toPercentEncoding(*peer)));
}

bool CallHostModel::back() {
  // False tells the caller that the step back was not used here. An incoming call is neither
  // declined nor hidden by it.
  if (!_state || _minimised || _state->phase == CallPhase::incoming) return false;
  if (_state->phase == CallPhase::ended)
    controller()->dismiss();
  else
    minimise();
  return true;
}

void CallHostModel::setTrustScope(ProviderScope* scope) {
  _scope = scope;
  // The dialogs are created once; a later call just replaces the scope.
  if (!_trust) {
    _trust = new TrustDialogs(_router, this);
    connect(_trust, &TrustDialogs::asked, this, &CallHostModel::trustAsked);
  }
  // The constructor's refresh ran before there was a scope, so a refusal from that time is still
  // waiting and is asked about now.
  askAfterBrokenRefusal();
}

void CallHostModel::answerTrust(const QString& choice) {
  if (_trust) _trust->answer(choice);
}

void CallHostModel::askAfterBrokenRefusal() {
  // Returning before the refusal is cleared leaves it with the controller until a scope and the
  // dialogs exist.
  if (!_scope || !_trust) return;
  const std::optional<BrokenCallRefusal> refusal = controller()->brokenRefusal();
  if (!refusal) return;
  // Taken at once: each refusal asks once.
  controller()->clearBrokenRefusal();
  const QString peer = refusal->peerUserId;
  const bool video = refusal->video;
  askAfterRefusal(
      _trust, *_scope, peer,
      [self = QPointer(this), peer, video](bool again) {
        // The answer may come after the host is gone, hence the QPointer. A yes places the call to
        // the same peer again, with video if it had video before.
        if (self && again) self->place(peer, video);
      },
      true);
}

const Provider<CallHostModel> callHostProvider{
    "callHostProvider", [](ProviderScope& s) {
      auto host = std::make_unique<CallHostModel>(s.read(callServicesProvider), &s.read(chatListProvider),
                                                  &s.read(routerProvider), &s.read(chatVoiceRequestProvider));
      host->setContacts(&s.read(contactsProvider));
      host->setTrustScope(&s);
      host->link()->setDebugTools(&s.read(callDebugToolsProvider));
      // A call's peer gets their main photo fetched ahead, for the call screen's portrait; asked
      // again at each step of the call, so a fetch that failed is tried once more.
      QPointer<Prefetches> prefetches = &s.read(prefetchesProvider);
      // The host is also the context object, so the connection ends with it and the raw pointer h
      // is not used afterwards. The prefetcher has its own lifetime and is therefore held by a
      // QPointer and tested.
      QObject::connect(host.get(), &CallHostModel::phaseChanged, host.get(),
                       [prefetches, h = host.get()] {
                         if (prefetches && h->present()) prefetches->prefetch(h->peerUserId());
                       });
      QPointer<AppPermissionsHolder> permissions = &s.read(appPermissionsProvider);
      host->video()->setOpenSettings([permissions] {
        // The callback may outlive the permissions holder; in that case opening the settings does
        // nothing.
        if (permissions) permissions->permissions().openSettings();
      });
      return host;
    }};

}  // namespace orlind::app::calls
