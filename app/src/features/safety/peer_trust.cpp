/*
 * Reads how far a chat's peer is verified, remembers the answers and asks the user before
 * something goes to a peer whose verification broke. Trust reads pass through readPeerTrust:
 * PeerTrustFamily uses it for the states QML shows, peerBrokenNow for a fresh check before a send,
 * and both fall back on the shared LastKnownTrust when a read fails. The question functions put
 * their question through TrustDialogs, which holds one open answer at a time, and report the
 * acceptance to the trust port before they let the send go on. Replies arrive later, so screens
 * are held by QPointer and overtaken loads are dropped by a counter.
 */
#include "features/safety/peer_trust.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include "shell/phone_format.h"
#include "shell/startup_log.h"
#include "shell/state/scope_of.h"
#include "data/messaging/messaging_clock.h"
#include "data/devices/device_providers.h"
#include "data/groups/group_providers.h"
#include "data/router.h"
#include "features/safety/safety_number.h"
#include "l10n/l10n_base.h"
#include "l10n/l10n_scope.h"

namespace orlind::app {

// The switch has no default, so a compiler can warn when a new state is added; Unverified leaves
// it for the shared return below.
QString verifiedStateName(VerifiedState s) {
  switch (s) {
    case VerifiedState::Verified:
      return QStringLiteral("verified");
    case VerifiedState::Broken:
      return QStringLiteral("broken");
    case VerifiedState::Unverified:
      break;
  }
  return QStringLiteral("unverified");
}

// Gives the error's kind a name for the log lines here; Failed takes the general name at the end.
QString messagingErrorTypeName(const MessagingError& e) {
  using K = MessagingError::Kind;
  switch (e.kind) {
    case K::BadState:
      return QStringLiteral("BadStateException");
    case K::BadArgument:
      return QStringLiteral("ArgumentError");
    case K::VerificationBroken:
      return QStringLiteral("VerificationBrokenException");
    case K::AttachmentNeedsUpload:
      return QStringLiteral("AttachmentNeedsUploadException");
    case K::Closed:
      return QStringLiteral("ClosedException");
    case K::Failed:
      break;
  }
  return QStringLiteral("MessagingException");
}

void BrokenSendConsent::accept(const QString& chatId) {
  if (!_chats.contains(chatId)) _chats << chatId;
}

// An empty result means no state was ever stored for the chat, which differs from a stored
// Unverified.
std::optional<VerifiedState> LastKnownTrust::get(const QString& chatId) const {
  auto it = _states.constFind(chatId);
  if (it == _states.constEnd()) return std::nullopt;
  return *it;
}

void LastKnownTrust::set(const QString& chatId, VerifiedState s) {
  _states.insert(chatId, s);
}

// ---- reading ------------------------------------------------------------------------

void readPeerTrust(TrustPort& repo, LastKnownTrust& lastKnown,
                   std::shared_ptr<SimulationClock> clock, const QString& chatId,
                   std::function<void(std::optional<VerifiedState>)> done) {
  // Shared by the timer and the port's reply. Whichever comes first sets settled and the other
  // then does nothing, so done runs at most once.
  struct Wait {
    bool settled = false;
    std::optional<SimulationClock::TimerId> timer;
  };
  auto wait = std::make_shared<Wait>();
  QPointer<LastKnownTrust> known(&lastKnown);
  auto failed = [known, chatId, done](const QString& type) {
    // A failed read answers with the last stored state: if an earlier read gave Broken and this
    // one times out, done still gets Broken.
    const std::optional<VerifiedState> last = known ? known->get(chatId) : std::nullopt;
    startupLog("c1: peer trust read failed (" + type + "); last known " +
               (last ? verifiedStateName(*last) : QStringLiteral("none")));
    done(last);
  };
  // Scheduled before the port is asked, so that a reply arriving at once already finds a timer to
  // cancel.
  wait->timer = clock->schedule(kTrustReadLimitMs, [wait, failed] {
    if (wait->settled) return;
    wait->settled = true;
    wait->timer.reset();
    failed(QStringLiteral("TimeoutException"));
  });
  // Held weakly: the clock outlives a read, not the other way round.
  std::weak_ptr<SimulationClock> weakClock = clock;
  repo.peerTrust(chatId,
                 [wait, weakClock, known, chatId, done, failed](MessagingResult<VerifiedState> r) {
                   if (wait->settled) return;  // after the time-out: changes nothing
                   wait->settled = true;
                   if (auto c = weakClock.lock(); c && wait->timer) c->cancel(*wait->timer);
                   wait->timer.reset();
                   // An error leaves the stored state untouched; only a successful read replaces
                   // it.
                   if (!r) return failed(messagingErrorTypeName(r.error()));
                   if (known) known->set(chatId, *r);
                   done(*r);
                 });
}

void peerBrokenNow(ProviderScope& ref, const QString& chatId, std::function<void(bool)> done) {
  // Group chats and the user's own saved chat are answered with false at once, without a trust
  // read.
  if (isGroupChatId(chatId) || isSavedChatId(chatId, ref.read(myUserIdProvider).value())) {
    return done(false);
  }
  readPeerTrust(*ref.read(trustPortProvider),
                ref.read(lastKnownTrustProvider), ref.read(messagingClockProvider).shared(), chatId,
                [done](std::optional<VerifiedState> s) { done(s == VerifiedState::Broken); });
}

// ---- the family of peer trust -----------------------------------------------------------

PeerTrustFamily::PeerTrustFamily(MessagingSession& session, SessionPort<TrustPort>& trust,
                                 LastKnownTrust& lastKnown, std::shared_ptr<SimulationClock> clock,
                                 QObject* parent)
    : SessionWatcher(session, parent),
      _trust(trust),
      _lastKnown(lastKnown),
      _clock(std::move(clock)) {
  // Comes after the members are set, because build() and onEvent() depend on them.
  start();
}

// The first request for a chat starts its read and returns the state at that moment; the outcome
// is announced through changed. load() emits that signal before this method returns, so listeners
// can be called from inside it.
const AsyncValue<VerifiedState>& PeerTrustFamily::state(const QString& chatId) {
  if (!_entries.contains(chatId)) load(chatId);
  return _entries[chatId].state;
}

void PeerTrustFamily::refresh(const QString& chatId) {
  // Chats nobody has asked for are skipped; their first state() call reads them anyway.
  if (_entries.contains(chatId)) load(chatId);
}

void PeerTrustFamily::build() {
  // Another session: every chat asked for reads again from it.
  const QStringList chats = _entries.keys();
  // Walks a copy of the keys, since load() writes to _entries while the loop runs.
  for (const QString& id : chats) load(id);
}

void PeerTrustFamily::onEvent(const MessagingEvent& e) {
  using K = MessagingEvent::Kind;
  if (e.kind != K::PeerVerificationBroken && e.kind != K::PeerDeviceAdded &&
      e.kind != K::ChatChanged)
    return;
  // A set, so that an event whose chat and peer are the same id causes one read instead of two.
  // With different ids both are refreshed, because either may have been asked for.
  QSet<QString> chats{e.chatOf()};
  if (!e.peer.isEmpty()) chats.insert(e.peer);
  for (const QString& id : chats) refresh(id);
}

void PeerTrustFamily::load(const QString& chatId) {
  Entry& entry = _entries[chatId];
  // Marks this read as the chat's newest. If read 4 is still under way when read 5 starts, the
  // entry holds 5 and the reply to 4 is dropped, even if it arrives last.
  const quint64 token = entry.load = ++_loads;
  entry.state = entry.state.reloading();
  QPointer<PeerTrustFamily> self(this);
  readPeerTrust(
      *_trust, _lastKnown, _clock, chatId, [self, chatId, token](std::optional<VerifiedState> s) {
        if (!self) return;
        auto it = self->_entries.find(chatId);
        if (it == self->_entries.end() || it->load != token) return;  // a newer read runs
        // A failed read with no remembered state is shown as Unverified; the entry never ends in
        // an error state.
        it->state = AsyncValue<VerifiedState>::data(s.value_or(VerifiedState::Unverified));
        emit self->changed(chatId);
      });
  // Tells listeners about the reloading state as well, not just about the result.
  emit changed(chatId);
}

// ---- own devices ----------------------------------------------------------------------

OwnDeviceTrustNotifier::OwnDeviceTrustNotifier(DevicesApiHolder& devices,
                                               MessagingSession& session, QObject* parent)
    : QObject(parent), _devices(devices) {
  connect(&devices, &DevicesApiHolder::apiChanged, this, &OwnDeviceTrustNotifier::reload);
  auto follow = [this, &session] {
    connect(&session.events(), &MessagingEvents::event, this,
            [this](const MessagingEvent& e) {
              using K = MessagingEvent::Kind;
              if (e.kind == K::OwnDevicesChanged || e.kind == K::PeerDeviceAdded) reload();
            });
  };
  // Copies follow into the lambda, because it runs long after the constructor has returned.
  connect(&session, &MessagingSession::changed, this, [this, follow] {
    follow();
    reload();
  });
  follow();
  reload();
}

void OwnDeviceTrustNotifier::reload() {
  // Numbers this reload, so that a reply to an earlier one is ignored and cannot overwrite newer
  // states.
  const quint64 token = ++_load;
  _state = _state.reloading();
  QPointer<OwnDeviceTrustNotifier> self(this);
  _devices.api().ownDeviceTrust(
      [self, token](DeviceResult<QList<QPair<qint64, OwnDeviceState>>> r) {
        if (!self || token != self->_load) return;
        QHash<qint64, OwnDeviceState> states;
        // A failed reply leaves the map empty and still ends the loading, so a device missing from
        // it has no known state.
        if (r)
          for (const auto& [id, s] : *r) states.insert(id, s);
        self->_state = AsyncValue<QHash<qint64, OwnDeviceState>>::data(std::move(states));
        emit self->changed();
      });
}

OwnDeviceNamesNotifier::OwnDeviceNamesNotifier(DevicesApiHolder& devices, QObject* parent)
    : QObject(parent), _devices(devices) {
  connect(&devices, &DevicesApiHolder::apiChanged, this, &OwnDeviceNamesNotifier::reload);
  reload();
}

void OwnDeviceNamesNotifier::reload() {
  const quint64 token = ++_load;
  _state = _state.reloading();
  QPointer<OwnDeviceNamesNotifier> self(this);
  _devices.api().list([self, token](DeviceResult<QList<DeviceInfo>> r) {
    if (!self || token != self->_load) return;
    QHash<qint64, QString> names;
    if (r)
      for (const DeviceInfo& d : *r) {
        const QString name = d.name.trimmed();
        // Devices whose name is blank after trimming are left out, so a reader finds no entry
        // instead of an empty label.
        if (!name.isEmpty()) names.insert(d.id, name);
      }
    self->_state = AsyncValue<QHash<qint64, QString>>::data(std::move(names));
    emit self->changed();
  });
}

const Provider<LastKnownTrust> lastKnownTrustProvider{
    "lastKnownTrustProvider", [](ProviderScope&) { return std::make_unique<LastKnownTrust>(); }};
const Provider<BrokenAccepted> brokenAcceptedProvider{
    "brokenAcceptedProvider", [](ProviderScope&) { return std::make_unique<BrokenAccepted>(); }};
// Gives the family the same LastKnownTrust that peerBrokenNow uses, so a state learnt on one path
// serves as the fallback on the other.
const Provider<PeerTrustFamily> peerTrustProvider{"peerTrustProvider", [](ProviderScope& s) {
                                                    return std::make_unique<PeerTrustFamily>(
                                                        s.read(messagingSessionProvider),
                                                        s.read(trustPortProvider),
                                                        s.read(lastKnownTrustProvider),
                                                        s.read(messagingClockProvider).shared());
                                                  }};
const Provider<OwnDeviceTrustNotifier> ownDeviceTrustProvider{
    "ownDeviceTrustProvider",
    [](ProviderScope& s) {
      return std::make_unique<OwnDeviceTrustNotifier>(s.read(devicesApiProvider),
                                                      s.read(messagingSessionProvider));
    },
    true};
const Provider<OwnDeviceNamesNotifier> ownDeviceNamesProvider{
    "ownDeviceNamesProvider",
    [](ProviderScope& s) {
      return std::make_unique<OwnDeviceNamesNotifier>(s.read(devicesApiProvider));
    },
    true};

// ---- the dialogs' side ------------------------------------------------------------------

TrustDialogs::TrustDialogs(AppRouter* router, QObject* parent) : QObject(parent), _router(router) {}

TrustDialogs::~TrustDialogs() {
  // A question still open when the screen goes is never answered: its callers check mounted.
  _mounted = false;
}

void TrustDialogs::ask(Question q, const QString& name, Answer answer) {
  // One question at a time: a second one gets an empty choice at once and the open one stays as it
  // is. The same happens once the screen is gone.
  if (_answer || !_mounted) return answer(std::nullopt);
  // Stored before the signals go out, so that a handler answering straight away finds it.
  _answer = std::move(answer);
  emit askingChanged();
  emit asked(q == Question::call      ? QStringLiteral("call")
             : q == Question::pending ? QStringLiteral("pending")
                                      : QStringLiteral("send"),
             name);
}

void TrustDialogs::answer(const QString& choice) {
  if (!_answer) return;
  // Taken out of _answer before it is called, because the callback may ask the next question, as
  // confirmBrokenTargets does. A repeated answer to the same question finds nothing and is
  // ignored.
  Answer then = std::exchange(_answer, {});
  emit askingChanged();
  if (choice == QLatin1String("send")) return then(BrokenChoice::send);
  if (choice == QLatin1String("compare")) return then(BrokenChoice::compare);
  if (choice == QLatin1String("cancel")) return then(BrokenChoice::cancel);
  // Any other text counts as a dismissal. Keep it apart from "cancel": for waiting messages a
  // cancel deletes them, while a dismissal leaves them waiting.
  then(std::nullopt);
}

void TrustDialogs::go(const QString& location) {
  if (_mounted && _router) _router->go(location);
}

const L10nBase* TrustDialogs::catalogue() const {
  // A catalogue set directly wins; otherwise the nearest parent with a language scope supplies it,
  // and null is returned when there is none.
  if (_catalogue) return _catalogue;
  for (const QObject* o = this; o; o = o->parent()) {
    if (L10nScope* s = L10nScope::find(o)) return s->catalogue().get();
  }
  return nullptr;
}

// ---- the questions ------------------------------------------------------------------------

namespace {

// The pointer covers a deleted object and mounted() a screen that has gone. Replies check this
// before they put a question or navigate.
bool live(const QPointer<TrustDialogs>& c) {
  return c && c->mounted();
}

QString nameFor(const QPointer<TrustDialogs>& c, ProviderScope& ref, const QString& chatId,
                const std::optional<QString>& name) {
  // A name handed in wins even when it is empty; the chat list is asked only when none was given.
  if (name) return *name;
  return peerNameOf(ref, c ? c->catalogue() : nullptr, chatId);
}

void compareFrom(const QPointer<TrustDialogs>& c, const QString& chatId) {
  if (live(c)) c->go(safetyNumberLocation(chatId, true));
}

}  // namespace

// Reports the user's acceptance to the trust port. done carries no result and runs after a failure
// too, so the caller's flow goes on; only a success is noted in BrokenAccepted, which is what
// releaseBroken() goes by.
void acceptBrokenFor(ProviderScope& ref, const QString& chatId, std::function<void()> done) {
  QPointer<BrokenAccepted> accepted(&ref.read(brokenAcceptedProvider));
  ref.read(trustPortProvider)
      ->acceptBroken(chatId, true, [accepted, chatId, done](Done r) {
        if (!r) {
          startupLog("c1: accept broken failed (" + messagingErrorTypeName(r.error()) + ")");
        } else if (accepted) {
          accepted->insert(chatId);
        }
        if (done) done();
      });
}

void releaseBroken(TrustPort& repo, BrokenAccepted& accepted, const QString& chatId) {
  // Does nothing for a chat without a recorded acceptance. The record is removed before the port
  // is called, so a second release of the same chat sends nothing.
  if (!accepted.remove(chatId)) return;
  repo.acceptBroken(chatId, false, [](Done r) {
    if (!r) startupLog("c1: release broken failed (" + messagingErrorTypeName(r.error()) + ")");
  });
}

// Replies true when the send or call may go on and false when it must not. The trust is read
// first, then an earlier consent is looked at, and only after that is the user asked.
void confirmSendToBrokenPeer(TrustDialogs* context, ProviderScope& ref, const QString& chatId,
                             std::function<void(bool)> done, ConfirmOptions options) {
  QPointer<TrustDialogs> c(context);
  ProviderScope* scope = &ref;
  peerBrokenNow(ref, chatId, [c, scope, chatId, done, options](bool broken) {
    if (!broken) {
      // The peer is not broken now, so an earlier consent is dropped; if the verification breaks
      // again later, the user is asked again.
      if (options.consent) options.consent->forget(chatId);
      return done(true);
    }
    if (options.consent && options.consent->has(chatId)) return done(true);
    // Without a screen nobody can be asked, so the answer is no.
    if (!live(c)) return done(false);
    const auto q = options.call ? TrustDialogs::Question::call : TrustDialogs::Question::send;
    c->ask(q, nameFor(c, *scope, chatId, options.name),
           [c, scope, chatId, done, options](std::optional<BrokenChoice> choice) {
             // A dismissed dialog, or one refused because another was open, counts as a cancel.
             switch (choice.value_or(BrokenChoice::cancel)) {
               case BrokenChoice::send:
                 return acceptBrokenFor(*scope, chatId, [chatId, done, options] {
                   // Noted after the port has replied; from then on the check above skips the
                   // question for this chat.
                   if (options.consent) options.consent->accept(chatId);
                   done(true);
                 });
               case BrokenChoice::compare:
                 compareFrom(c, chatId);
                 return done(false);
               case BrokenChoice::cancel:
                 return done(false);
             }
           });
  });
}

void askAfterRefusal(TrustDialogs* context, ProviderScope& ref, const QString& chatId,
                     std::function<void(bool)> done, bool call, std::optional<QString> name) {
  QPointer<TrustDialogs> c(context);
  if (!live(c)) return done(false);
  // The refusal itself shows that the verification is broken. Storing it keeps a later failed read
  // from falling back on an older, better state.
  ref.read(lastKnownTrustProvider).set(chatId, VerifiedState::Broken);
  ProviderScope* scope = &ref;
  const auto q = call ? TrustDialogs::Question::call : TrustDialogs::Question::send;
  c->ask(q, nameFor(c, ref, chatId, name),
         [c, scope, chatId, done](std::optional<BrokenChoice> choice) {
           switch (choice.value_or(BrokenChoice::cancel)) {
             case BrokenChoice::send:
               return acceptBrokenFor(*scope, chatId, [done] { done(true); });
             case BrokenChoice::compare:
               compareFrom(c, chatId);
               return done(false);
             case BrokenChoice::cancel:
               return done(false);
           }
         });
}

// Tries the send first and asks only if it is refused for a broken verification. done gets the
// message or the error, or an empty value when the user did not agree or could not be asked.
void sendRefusable(TrustDialogs* context, ProviderScope& ref, const QString& chatId,
                   SendOperation send, std::shared_ptr<BrokenSendConsent> consent,
                   RefusableDone done, std::optional<QString> name) {
  QPointer<TrustDialogs> c(context);
  ProviderScope* scope = &ref;
  send([c, scope, chatId, send, consent, done, name](MessagingResult<ChatMessage> r) {
    // A success and all other errors go straight to the caller without a question.
    if (r || r.error().kind != MessagingError::Kind::VerificationBroken) return done(std::move(r));
    if (!live(c)) return done(std::nullopt);
    askAfterRefusal(
        c, *scope, chatId,
        [send, consent, chatId, done](bool again) {
          if (!again) return done(std::nullopt);
          if (consent) consent->accept(chatId);
          // The second result is passed on as it is, even if it is another refusal, so the
          // question cannot repeat in a loop.
          send([done](MessagingResult<ChatMessage> second) { done(std::move(second)); });
        },
        false, name);
  });
}

// Decides about messages held back for a broken peer: send accepts the peer, compare opens the
// safety number and leaves them waiting, and cancel deletes them. finish runs on each of these
// ways out, also when there is no screen to ask on.
void askAboutPending(TrustDialogs* context, ProviderScope& ref, const QString& chatId,
                     const QStringList& waitingIds, std::shared_ptr<BrokenSendConsent> consent,
                     const QString& name, std::function<void()> done) {
  QPointer<TrustDialogs> c(context);
  auto finish = [done] {
    if (done) done();
  };
  if (!live(c)) return finish();
  ProviderScope* scope = &ref;
  c->ask(TrustDialogs::Question::pending, name,
         [c, scope, chatId, waitingIds, consent, finish](std::optional<BrokenChoice> choice) {
           if (!choice) return finish();  // dismissed: the messages keep waiting
           switch (*choice) {
             case BrokenChoice::send:
               return acceptBrokenFor(*scope, chatId, [chatId, consent, finish] {
                 if (consent) consent->accept(chatId);
                 finish();
               });
             case BrokenChoice::compare:
               compareFrom(c, chatId);
               return finish();
             case BrokenChoice::cancel: {
               // One after the other, in order; a failed deletion does not stop the rest.
               auto next = std::make_shared<std::function<void(int)>>();
               // The function stored in next refers to itself only through a weak pointer; a
               // strong one inside it would form a cycle and never be freed.
               SessionPort<MessagesPort>* messages = &scope->read(messagesPortProvider);
               *next = [messages, waitingIds, finish, weak = std::weak_ptr(next)](int i) {
                 // With two ids, steps 0 and 1 delete and step 2 finishes; an empty list finishes
                 // at step 0.
                 if (i >= waitingIds.size()) return finish();
                 // The reply keeps the loop alive until its last step.
                 (*messages)->deleteMessage(
                     waitingIds[i], false, [self = weak.lock(), i](Done r) {
                       if (!r)
                         startupLog("c1: delete waiting message failed (" +
                                    messagingErrorTypeName(r.error()) + ")");
                       if (self) (*self)(i + 1);
                     });
               };
               return (*next)(0);
             }
           }
         });
}

// Checks the targets one after the other and replies with those that may be sent to, in their
// original order. If A and C are fine and the user cancels for B, the result is A and C. An empty
// list means every target was turned down, while an empty optional means the whole send was called
// off.
void confirmBrokenTargets(TrustDialogs* context, ProviderScope& ref, const QStringList& targets,
                          std::function<void(std::optional<QStringList>)> done) {
  // Holds what the steps share, since each of them runs in a later reply, after this function has
  // returned.
  struct Walk {
    QPointer<TrustDialogs> c;
    ProviderScope* scope;
    QStringList targets;
    QStringList chosen;
    std::function<void(std::optional<QStringList>)> done;
  };
  auto walk = std::make_shared<Walk>(Walk{context, &ref, targets, {}, std::move(done)});
  auto step = std::make_shared<std::function<void(int)>>();
  *step = [walk, weakStep = std::weak_ptr(step)](int i) {
    if (i >= walk->targets.size()) return walk->done(walk->chosen);
    const QString target = walk->targets[i];
    // The step function knows itself only weakly, so the pending reply takes a strong reference;
    // without it the walk would be freed before the next target.
    peerBrokenNow(*walk->scope, target, [walk, next = weakStep.lock(), i, target](bool broken) {
      if (!next) return;
      if (!broken) {
        walk->chosen << target;
        return (*next)(i + 1);
      }
      // The screen went away before this target could be asked about, so the whole send is called
      // off, including targets already chosen.
      if (!live(walk->c)) return walk->done(std::nullopt);
      walk->c->ask(TrustDialogs::Question::send,
                   peerNameOf(*walk->scope, walk->c->catalogue(), target),
                   [walk, next, i, target](std::optional<BrokenChoice> choice) {
                     switch (choice.value_or(BrokenChoice::cancel)) {
                       case BrokenChoice::send:
                         return acceptBrokenFor(*walk->scope, target, [walk, next, i, target] {
                           walk->chosen << target;
                           (*next)(i + 1);
                         });
                       case BrokenChoice::compare:
                         compareFrom(walk->c, target);
                         // Comparing leaves for another page, so the walk ends here instead of
                         // going on to the next target.
                         return walk->done(std::nullopt);
                       case BrokenChoice::cancel:
                         // Cancel, or a dismissal, drops this target alone and the walk goes on.
                         return (*next)(i + 1);
                     }
                   });
    });
  };
  (*step)(0);
}

// ---- names and places ------------------------------------------------------------------------

QString peerNameOf(ProviderScope& ref, const L10nBase* catalogue, const QString& chatId) {
  const ChatSummary* c = ref.read(chatListProvider).find(chatId);
  if (c) {
    const QString title = c->name.value_or(QString()).trimmed();
    if (!title.isEmpty()) return title;
    const QString phone = c->phone.value_or(QString()).trimmed();
    if (!phone.isEmpty()) return formatPhone(phone);
  }
  // A fixed English text stands in when no language scope was found.
  if (!catalogue) return QStringLiteral("Unknown number");
  return catalogue->message(QStringLiteral("unknownNumber"), {}).value_or(QString());
}

QString safetyNumberLocation(const QString& chatId, bool fromChat) {
  // Encoded so that an id stays a single path segment: "a/b" becomes "a%2Fb" and adds no extra
  // level to the route.
  QString at = "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId)) + "/profile/safety";
  if (fromChat) at += QStringLiteral("?from=chat");
  return at;
}

// ---- QML -------------------------------------------------------------------------------------

SafetyServices* SafetyServices::of(QObject* object) {
  return holderOf(object, safetyServicesProvider);
}

PeerTrustValue::PeerTrustValue(QObject* parent) : QObject(parent) { _watch.look(); }

PeerTrustValue::PeerTrustValue(PeerTrustFamily& family, const QString& chatId, QObject* parent)
    : QObject(parent), _chatId(chatId) {
  _watch.look();
  attach(family);
}

// QML sets the properties before this runs, so the chat id is normally known when the family is
// attached. Until then _family is null and setChatId() merely stores the id.
void PeerTrustValue::componentComplete() {
  if (auto* s = SafetyServices::of(this)) attach(s->scope.read(peerTrustProvider));
}

void PeerTrustValue::attach(PeerTrustFamily& family) {
  _family = &family;
  connect(&family, &PeerTrustFamily::changed, this, [this](const QString& id) {
    // Compares with the id held when the signal arrives, so one connection keeps working after
    // setChatId() changes the chat.
    if (id == _chatId) follow();
  });
  follow();
}

void PeerTrustValue::setChatId(const QString& id) {
  if (id == _chatId) return;
  _chatId = id;
  follow();
  _watch.signalChanges();  // the id, when the trust read the same
}

QString PeerTrustValue::state() const {
  // An empty string means no value is there yet, which QML can tell apart from "unverified".
  return _value ? verifiedStateName(*_value) : QString();
}

void PeerTrustValue::refresh() {
  if (_family && !_chatId.isEmpty()) _family->refresh(_chatId);
}

void PeerTrustValue::follow() {
  std::optional<VerifiedState> value;
  bool loading = false;
  if (_family && !_chatId.isEmpty()) {
    // The first request for a chat makes the family emit changed inside this call, which runs
    // follow() a second time through the connection from attach(). The inner run stores the new
    // state, and the outer one then finds nothing different and returns below.
    const auto& s = _family->state(_chatId);
    value = s.value;
    loading = s.isLoading();
  }
  // Signals go out only on a real change of value or loading, which also ends the nested run
  // described above.
  if (value == _value && loading == _loading) return;
  _value = value;
  _loading = loading;
  _watch.signalChanges();
  emit changed();
}

const Provider<SafetyServices> safetyServicesProvider{
    "safetyServicesProvider", [](ProviderScope& s) { return std::make_unique<SafetyServices>(s); }};

void makeSafetyHolders(ProviderScope& scope) {
  // Read for its effect alone: it has the scope create the holder, and the result is not needed
  // here.
  scope.read(safetyServicesProvider);
}

}  // namespace orlind::app
