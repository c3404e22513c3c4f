/*
 * Keeps the secretary's duty of answering calls and what follows from it: the number calls are
 * forwarded to, the codes that set the forwarding and the check that it took hold. Switches, dials
 * and handoff changes run as jobs in one chain, while a shared flag tells the pages that work is
 * going on. Switching on goes from readiness to the server to the local state; then a code is
 * placed, and a later check weighs the server's word against the last dial. The duty's
 * asynchronous answers first test `_alive`, since the notifier may be gone by then.
 */
#include "secretary/secretary_duty.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "secretary_call/call_history.h"
#include "secretary/call_providers.h"
#include "secretary/voice_providers.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "data/account/token_store.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"
#include "data/account/server_urls.h"

namespace orlind::app::secretary {
namespace {

// What a profile remembers of its forwarding: whether a code was placed, whether it was recorded
// as covering all calls, whether the server's word confirmed that, the times of recent dials and
// when the wait for a confirmation began.
const QString kForwarding = QStringLiteral("secretary_forwarding");
const QString kForwardAll = QStringLiteral("secretary_forward_all");
const QString kConfirmed = QStringLiteral("secretary_forward_all_confirmed");
const QString kDials = QStringLiteral("secretary_forward_all_dials");
const QString kWaitSince = QStringLiteral("secretary_forward_all_wait_since");

// The suffix is read on every access, so each profile has its own duty, number and dial history. A
// key built without it would mix them.
QString key(const QString& base) {
  return base + profileSuffix();
}

// Both words count as a code that went out, so the flags and the dial are recorded. Turning the
// handoff on after a switch asks for the exact word "placed".
bool placed(const QString& word) {
  return word == QLatin1String("placed") || word == QLatin1String("unconfirmed");
}

// Folds two kinds of failure into one text that is empty on success: a failed request gives its
// own error, a 503 gives "HTTP 503", and 200 to 299 gives nothing.
QString statusError(const std::expected<SecretarySwitchReply, QString>& r) {
  if (!r) return r.error();
  if (r->statusCode < 200 || r->statusCode > 299)
    return u"HTTP "_qs + QString::number(r->statusCode);
  return {};
}

}  // namespace

// --- the number ---

SecretaryNumberNotifier::SecretaryNumberNotifier(std::shared_ptr<SharedPreferences> prefs,
                                                 SwitchPoster poster, ConnLogPort connLog,
                                                 std::function<bool(const QString&)> allowed,
                                                 QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _poster(std::move(poster)),
      _connLog(std::move(connLog)),
      _allowed(allowed ? std::move(allowed)
                       : std::function<bool(const QString&)>(
                             [](const QString& n) { return allowedForwardNumber(n); })) {
  const QString stored =
      _prefs ? _prefs->getString(preferenceKey()).value_or(QString()) : QString();
  // A number stored by an older build or edited by hand is not trusted.
  if (_allowed(stored)) _number = stored;
}

QString SecretaryNumberNotifier::preferenceKey() {
  return key(QStringLiteral("secretary_number"));
}

void SecretaryNumberNotifier::set(const QString& number) {
  if (number == _number) return;
  // A refused number leaves the previous one in force and in the preferences, so a server reply
  // alone cannot point the codes at a number outside the list.
  if (!_allowed(number)) {
    startupLog(
        QStringLiteral("secretary: the server named a forwarding number that is not on the app's "
                       "own list: ignored"));
    if (_connLog) _connLog(QStringLiteral("secretary"), {{u"forward_number"_qs, u"refused"_qs}});
    return;
  }
  if (_prefs) _prefs->setString(preferenceKey(), number);
  _number = number;
  emit numberChanged();
}

// Asks for the state with nullopt in place of on or off. `done` gets nullopt when there is no
// poster or the request failed. A reply with an error status is still passed on, but its number is
// not taken.
void SecretaryNumberNotifier::refresh(
    std::function<void(std::optional<SecretarySwitchReply>)> done) {
  if (!done) done = [](std::optional<SecretarySwitchReply>) {};
  if (!_poster) return done(std::nullopt);
  std::weak_ptr<bool> alive = _alive;
  _poster(std::nullopt,
          [this, alive, done = std::move(done)](std::expected<SecretarySwitchReply, QString> r) {
            if (!r) {
              startupLog(u"secretary: switch state unknown ("_qs + r.error() + u')');
              return done(std::nullopt);
            }
            if (alive.lock() && statusError(r).isEmpty() && !r->number.isEmpty()) set(r->number);
            // Runs even when this notifier has gone meanwhile, so callers must guard their own
            // state.
            done(*r);
          });
}

void SecretarySwitchingNotifier::set(bool on) {
  // Only a real change is signalled, so pump can set the flag for each job of a run without
  // repeated signals.
  if (on == _switching) return;
  _switching = on;
  emit switchingChanged();
}

// --- the duty ---

SecretaryCallsNotifier::SecretaryCallsNotifier(SecretaryDutyParts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  if (!_p.timers) _p.timers = systemSimulationClock();
  if (_p.account) {
    _signedIn = _p.account->signedIn();
    _subs.push_back(connect(_p.account, &AccountNotifier::accountChanged, this, [this] {
      // The old state is swapped out first, so only the step from signed in to signed out ends the
      // duty. Other account changes just refresh `_signedIn`.
      const bool was = std::exchange(_signedIn, _p.account->signedIn());
      if (was && !_signedIn && _on) setEnabled(false);
    }));
  }
  if (_p.handoff) {
    _subs.push_back(connect(_p.handoff, &SecretaryHandoff::event, this, [this] {
      if (!_on || !forwarding()) return;
      queue([this](Finished finished) {
        // The state is read inside the job: a switch queued earlier may have ended the duty or the
        // forwarding since the event, and then the handoff is turned off.
        const QString word = _p.handoff->enable(_on && forwarding() && !forwardAllConfirmed());
        connLog({{u"forwarding"_qs, true}, {u"confirmed"_qs, true}, {u"handoff"_qs, word}});
        finished();
      });
    }));
  }
  if (_p.settings) {
    _subs.push_back(connect(_p.settings, &SettingsNotifier::languageCodeChanged, this, [this] {
      if (_on) recheckLanguage();
    }));
  }
  _on = _p.prefs && _p.prefs->getBool(preferenceKey()).value_or(false);
  // `_want` holds the position asked for last, which at the start is the stored one.
  _want = _on;
  if (_on) {
    std::weak_ptr<bool> alive = _alive;
    QTimer::singleShot(0, this, [this, alive] {
      if (alive.lock()) checkForwarding(QStringLiteral("start"));
    });
  }
}

SecretaryCallsNotifier::~SecretaryCallsNotifier() {
  *_alive = false;
  // The clock is shared and can outlive the duty, so a pending check must not stay scheduled on
  // it.
  if (_confirmTimer) _p.timers->cancel(*_confirmTimer);
  for (const auto& c : _subs) disconnect(c);
}

QString SecretaryCallsNotifier::preferenceKey() {
  return key(QStringLiteral("secretary_calls"));
}

QDateTime SecretaryCallsNotifier::now() const {
  return (_p.now ? _p.now() : QDateTime::currentDateTime()).toUTC();
}

void SecretaryCallsNotifier::log(const QString& line) const {
  if (_p.log)
    _p.log(line);
  else
    startupLog(line);
}

void SecretaryCallsNotifier::connLog(const ConnLogFields& fields) const {
  if (_p.connLog) _p.connLog(QStringLiteral("secretary"), fields);
}

bool SecretaryCallsNotifier::flag(const QString& base) const {
  return _p.prefs && _p.prefs->getBool(key(base)).value_or(false);
}

void SecretaryCallsNotifier::setFlag(const QString& base, bool value) {
  if (_p.prefs) _p.prefs->setBool(key(base), value);
}

bool SecretaryCallsNotifier::forwarding() const {
  return flag(kForwarding);
}
bool SecretaryCallsNotifier::forwardAllConfirmed() const {
  return flag(kConfirmed);
}
// True for a forwarding that was never recorded as covering all calls. Where the port says false,
// no move is called for.
bool SecretaryCallsNotifier::needsForwardAllMove() const {
  return _p.forwardAll && _p.forwardAll() && forwarding() && !flag(kForwardAll);
}

// Without a number there are no codes; the callers then report "none" and place nothing.
std::optional<ForwardingCodes> SecretaryCallsNotifier::codes() const {
  const QString number = _p.number->number();
  if (number.isEmpty()) return std::nullopt;
  return forwardingCodes(_p.carrier ? _p.carrier() : CarrierKind::gsm, number);
}

// --- the chain ---

void SecretaryCallsNotifier::queue(Job job) {
  _jobs.push_back(std::move(job));
  // A job never starts inside its caller: a later call in the same turn of the event loop
  // may still overtake it (`_want`).
  if (_running || _pumpQueued) return;
  // One timer serves several jobs: with three queued in one turn, the first sets `_pumpQueued` and
  // the other two only join the list.
  _pumpQueued = true;
  std::weak_ptr<bool> alive = _alive;
  QTimer::singleShot(0, this, [this, alive] {
    if (!alive.lock()) return;
    _pumpQueued = false;
    pump();
  });
}

// Runs one job at a time, in the order queued. A job must call its Finished on every path while
// the notifier lives; otherwise `_running` stays true and later switches, dials and handoff
// changes wait forever.
void SecretaryCallsNotifier::pump() {
  if (_running) return;
  if (_jobs.empty()) {
    _p.switching->set(false);
    return;
  }
  _running = true;
  // The flag goes up here and drops only when the list is empty, so it stays up between the jobs
  // of one run, short ones such as keepHandoff included.
  _p.switching->set(true);
  Job job = std::move(_jobs.front());
  _jobs.pop_front();
  std::weak_ptr<bool> alive = _alive;
  // A second call of the same Finished is ignored; it could otherwise start a job while another is
  // still running.
  auto once = std::make_shared<bool>(false);
  job([this, alive, once] {
    // A job whose notifier went meanwhile leaves the switching flag alone.
    if (std::exchange(*once, true) || !alive.lock()) return;
    _running = false;
    if (_jobs.empty()) {
      _p.switching->set(false);
      return;
    }
    // The next job starts from the event loop, so jobs that finish at once do not nest on the
    // stack.
    QTimer::singleShot(0, this, [this, alive] {
      if (alive.lock()) pump();
    });
  });
}

// --- switching ---

void SecretaryCallsNotifier::setEnabled(bool on, std::function<void(SwitchOutcome)> done) {
  // Set at the call and not when the job runs, so that waiting jobs know the latest wish. After on
  // and off in one turn, the on job finds off wanted and ends as superseded. After off, on and
  // off, the first off runs, the on is superseded and the last off runs again.
  _want = on;
  if (!done) done = [](SwitchOutcome) {};
  queue([this, on, done = std::move(done)](Finished finished) mutable {
    switchJob(on, std::move(done), std::move(finished));
  });
}

// Looks at readiness without switching and outside the chain. If the notifier goes before the
// answer, `done` is not called.
void SecretaryCallsNotifier::checkReadiness(std::function<void(bool ready)> done) {
  if (!_p.readiness) return done(false);
  std::weak_ptr<bool> alive = _alive;
  _p.readiness([this, alive, done = std::move(done)](SecretaryReadiness r) {
    if (!alive.lock()) return;
    _readiness = r;
    done(r.ready());
  });
}

void SecretaryCallsNotifier::switchJob(bool on, std::function<void(SwitchOutcome)> done,
                                       Finished finished) {
  // Checked only at the start of the job: once the service is being asked, the switch runs to its
  // end and a contrary wish follows as its own job.
  if (_want != on) {
    done(SwitchOutcome::superseded);
    return finished();
  }
  std::weak_ptr<bool> alive = _alive;
  // Shared by both directions: off comes here straight away, on only after the readiness check has
  // passed.
  auto ask = [this, alive, on, done, finished] {
    if (!alive.lock()) return;
    // With no poster there is no service to ask, so the switch goes on locally and counts as not
    // failed.
    if (!_p.poster) return afterServer(on, std::nullopt, done, finished);
    _p.poster(on,
              [this, alive, on, done, finished](std::expected<SecretarySwitchReply, QString> r) {
                if (!alive.lock()) return;
                const QString error = statusError(r);
                // Taken even from a reply that says unavailable, and before afterServer, because
                // the codes are built from this number.
                if (error.isEmpty() && !r->number.isEmpty()) _p.number->set(r->number);
                std::optional<SwitchOutcome> failed;
                if (!error.isEmpty()) {
                  log(u"secretary: switch failed ("_qs + error + u')');
                  failed = SwitchOutcome::serverFailed;
                } else if (on && !r->available) {
                  // Only switching on needs the service to be available; the same reply to an off
                  // lets it go through.
                  failed = SwitchOutcome::unavailable;
                }
                afterServer(on, failed, done, finished);
              });
  };
  if (!on) return ask();
  if (!_p.readiness) {
    done(SwitchOutcome::notReady);
    return finished();
  }
  _p.readiness([this, alive, ask, done, finished](SecretaryReadiness r) {
    if (!alive.lock()) return;
    _readiness = r;
    if (!r.ready()) {
      done(SwitchOutcome::notReady);
      return finished();
    }
    ask();
  });
}

void SecretaryCallsNotifier::afterServer(bool on, std::optional<SwitchOutcome> failed,
                                         std::function<void(SwitchOutcome)> done,
                                         Finished finished) {
  // Switching on needs the service: a duty the service did not take would answer no call.
  // Switching off goes on locally whatever the service said.
  if (on && failed) {
    done(*failed);
    return finished();
  }
  // The duty is stored and `_on` set before the code is placed, since the handoff below reads
  // `_on`.
  if (_p.prefs) _p.prefs->setBool(preferenceKey(), on);
  if (!on && _p.emptyVoiceCache) _p.emptyVoiceCache();
  const bool changedNow = _on != on;
  _on = on;
  if (changedNow) emit changed();
  const QString word = forwardAutomatically(on);
  _autoForwarded = placed(word);
  // An "unconfirmed" code counts for `_autoForwarded` but does not turn the handoff on. Switching
  // off turns it off whatever the word.
  const QString handoff =
      _p.handoff->enable(_on && word == QLatin1String("placed") && !forwardAllConfirmed());
  connLog({{u"calls"_qs, on}, {u"handoff"_qs, handoff}, {u"forward_auto"_qs, _autoForwarded}});
  // The fixed lines are made ahead of the first call.
  if (on && _p.warmVoice) _p.warmVoice();
  // `done` comes before `finished`, so the switching flag is still up while the caller handles the
  // outcome, and a switch it asks for waits its turn.
  done(on ? SwitchOutcome::on : SwitchOutcome::off);
  finished();
}

// The flags follow only a code that went out. Otherwise they keep the last known forwarding, since
// nothing was placed to change it.
QString SecretaryCallsNotifier::forwardAutomatically(bool on) {
  if (!codes()) return QStringLiteral("none");
  const QString word = _p.handoff->forward();
  connLog({{u"forwarding"_qs, on}, {u"auto"_qs, word}});
  if (placed(word)) {
    setFlag(kForwarding, on);
    setFlag(kForwardAll, on);
    noteDial(on);
  }
  return word;
}

// Calls `done` at once when the duty is off, otherwise after the switch-off job with any outcome,
// so a failing service does not hold up the caller.
void SecretaryCallsNotifier::offBeforeSignOut(std::function<void()> done) {
  if (!done) done = [] {};
  if (!_on) return done();
  setEnabled(false, [done = std::move(done)](SwitchOutcome) { done(); });
}

// --- dials ---

void SecretaryCallsNotifier::dialForwarding(const QString& code, bool on,
                                            std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  queue([this, code, on, done = std::move(done)](Finished finished) {
    // The handoff gets the first try; the dialler is used only when it placed nothing.
    const QString word = _p.handoff->forward();
    if (!placed(word)) {
      const DialOutcome dialled = _p.dial ? _p.dial(code) : DialOutcome::notOpened;
      if (dialled != DialOutcome::dialled) {
        // A code that was handed over reports true, yet the flags and the dial history stay as
        // they were, because that does not prove a dial. When nothing opened, the caller gets
        // false.
        done(dialled == DialOutcome::handedOver);
        return finished();
      }
    }
    setFlag(kForwarding, on);
    setFlag(kForwardAll, on);
    noteDial(on);
    const QString handoff =
        _p.handoff->enable(_on && on && word == QLatin1String("placed") && !forwardAllConfirmed());
    connLog({{u"forwarding"_qs, on}, {u"handoff"_qs, handoff}});
    done(true);
    finished();
  });
}

void SecretaryCallsNotifier::noteDial(bool on) {
  // A new code makes the old confirmation worthless. The wait is cleared before recordDial, which
  // then starts it afresh from this dial; in the other order the new start would be erased.
  setFlag(kConfirmed, false);
  resetForwardAllWait();
  if (on) {
    recordDial();
    scheduleConfirm();
  } else if (_p.prefs) {
    // With the forwarding off, earlier dials must neither count towards the daily limit nor serve
    // as the last dial.
    _p.prefs->remove(key(kDials));
  }
}

// Unreadable text gives an empty list. Entries that are not decimal strings, a plain JSON number
// included, are skipped.
std::vector<QDateTime> SecretaryCallsNotifier::dials() const {
  std::vector<QDateTime> out;
  if (!_p.prefs) return out;
  const QJsonDocument doc =
      QJsonDocument::fromJson(_p.prefs->getString(key(kDials)).value_or(QString()).toUtf8());
  for (const QJsonValue& v : doc.array()) {
    bool ok = false;
    const qint64 ms = v.toString().toLongLong(&ok);
    if (ok) out.push_back(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
  }
  return out;
}

// Compares the entries instead of taking the last one, because a clock that was set back can leave
// the latest time earlier in the list.
std::optional<QDateTime> SecretaryCallsNotifier::lastDial() const {
  std::optional<QDateTime> last;
  for (const QDateTime& d : dials())
    if (!last || d > *last) last = d;
  return last;
}

void SecretaryCallsNotifier::recordDial() {
  const QDateTime t = now();
  QJsonArray kept;
  // Old dials are dropped only here, when a new one is added, so the latest stays available to
  // lastDial however old it gets.
  for (const QDateTime& d : dials())
    if (d.msecsTo(t) < kDayMs) kept.append(QString::number(d.toMSecsSinceEpoch()));
  kept.append(QString::number(t.toMSecsSinceEpoch()));
  if (!_p.prefs) return;
  _p.prefs->setString(key(kDials),
                      QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
  // Written only when absent: repeated attempts keep the time of the first, which is what lets
  // gaveUp end them.
  if (!_p.prefs->contains(key(kWaitSince)))
    _p.prefs->setInt(key(kWaitSince), t.toMSecsSinceEpoch());
}

void SecretaryCallsNotifier::scheduleConfirm() {
  // A newer dial restarts the countdown, which leaves one check after the last dial instead of one
  // for each.
  if (_confirmTimer) _p.timers->cancel(*_confirmTimer);
  std::weak_ptr<bool> alive = _alive;
  _confirmTimer = _p.timers->schedule(kConfirmAfterMs, [this, alive] {
    if (!alive.lock()) return;
    // The timer has fired, so its id is dropped and neither a new dial nor the destructor cancels
    // it.
    _confirmTimer.reset();
    checkForwarding(QStringLiteral("after_dial"));
  });
}

void SecretaryCallsNotifier::resetForwardAllWait() {
  if (_p.prefs) _p.prefs->remove(key(kWaitSince));
}

bool SecretaryCallsNotifier::gaveUp(const QDateTime& now) const {
  if (!_p.prefs) return false;
  const auto since = _p.prefs->getInt(key(kWaitSince));
  // Without a recorded start no wait is running and there is nothing to give up. A wait of exactly
  // kGiveUpMs has already run out.
  return since && now.toMSecsSinceEpoch() - *since >= kGiveUpMs;
}

// --- the forwarding check ---

void SecretaryCallsNotifier::checkForwarding(const QString& why) {
  if (!_on) return;
  const QDateTime t = now();
  // Only returns to the app are spaced out. `_lastCheck` is set by checks of every kind, so coming
  // back shortly after the start check does nothing, while "after_dial" is not held back by the
  // gap.
  if (why == QLatin1String("resume") && _lastCheck && _lastCheck->msecsTo(t) < kResumeGapMs) return;
  _lastCheck = t;
  // Where forwarding all calls is not in use there is nothing to prove, so the server is not asked
  // and only the handoff is renewed.
  if (!_p.forwardAll || !_p.forwardAll()) return keepHandoff(why);
  std::weak_ptr<bool> alive = _alive;
  _p.number->refresh([this, alive, why, t](std::optional<SecretarySwitchReply> reply) {
    if (!alive.lock() || !_on) return;
    afterServerWord(why, t, reply);
  });
}

void SecretaryCallsNotifier::afterServerWord(const QString& why, const QDateTime& now,
                                             const std::optional<SecretarySwitchReply>& reply) {
  // A first proof settles the matter, a contrary one takes the confirmation back, and the rest may
  // lead to another dial while time and the daily count allow. Where no dial follows, the handoff
  // is kept.
  const ForwardAllProof proof = forwardAllProof(reply ? &*reply : nullptr, lastDial());
  const bool confirmed = forwardAllConfirmed();
  if (proof == ForwardAllProof::confirmed) {
    if (confirmed) return;
    setFlag(kConfirmed, true);
    setFlag(kForwardAll, true);
    resetForwardAllWait();
    queue([this, why](Finished finished) {
      // Once the forwarding of all calls is confirmed the handoff is turned off, as a job of its
      // own behind any switch already queued.
      const QString word = _p.handoff->enable(false);
      connLog({{u"forward_all"_qs, u"confirmed"_qs}, {u"why"_qs, why}, {u"handoff"_qs, word}});
      finished();
    });
    return;
  }
  // Only a conditional proof takes a confirmation back. With unknown or notYet the flag stands, so
  // one failed request does not undo it.
  if (proof == ForwardAllProof::conditional && confirmed) {
    setFlag(kConfirmed, false);
    connLog({{u"forward_all"_qs, u"lost"_qs}, {u"reason"_qs, reply->lastDiversionReason}});
  }
  // The check that follows a dial only reports. Dialling from here would schedule the next check
  // and so repeat without anyone opening the app.
  if (why == QLatin1String("after_dial")) {
    connLog({{u"forward_all"_qs, u"not_confirmed"_qs}, {u"proof"_qs, forwardAllProofName(proof)}});
    return keepHandoff(why);
  }
  QString retry;
  switch (proof) {
    case ForwardAllProof::unknown:
      // Silence from the server is no reason to dial again, except where the stored forwarding
      // still needs the move.
      if (needsForwardAllMove()) retry = QStringLiteral("old_forwarding");
      break;
    case ForwardAllProof::confirmed:
      break;
    case ForwardAllProof::notYet:
      // All three cases lead to the same move; the word only tells the log what was recorded
      // before.
      retry = flag(kForwardAll) ? QStringLiteral("not_confirmed")
              : forwarding()    ? QStringLiteral("old_forwarding")
                                : QStringLiteral("no_forwarding");
      break;
    case ForwardAllProof::conditional:
      retry = u"diversion_"_qs + reply->lastDiversionReason;
      break;
  }
  if (retry.isEmpty()) return keepHandoff(why);
  if (gaveUp(now)) {
    connLog({{u"forward_all_move"_qs, u"gave_up"_qs}, {u"retry"_qs, retry}});
    return keepHandoff(why);
  }
  int recent = 0;
  for (const QDateTime& d : dials())
    if (d.msecsTo(now) < kDayMs) ++recent;
  // The limit is exclusive: with kDialsADay dials already inside the window no further one goes
  // out, and the handoff is kept until older dials age out.
  if (recent < kDialsADay) return moveToForwardAll(retry);
  connLog({{u"forward_all_move"_qs, u"capped"_qs}, {u"retry"_qs, retry}, {u"dials"_qs, recent}});
  keepHandoff(why);
}

void SecretaryCallsNotifier::moveToForwardAll(const QString& retry,
                                              std::function<void(QString)> done) {
  if (!done) done = [](QString) {};
  queue([this, retry, done = std::move(done)](Finished finished) {
    // Checked here again because the job may have waited behind a switch-off, or a confirmation
    // may have come in meanwhile.
    if (!_on || forwardAllConfirmed()) {
      done(QStringLiteral("skipped"));
      return finished();
    }
    if (!codes()) {
      connLog({{u"forward_all_move"_qs, u"none"_qs}, {u"retry"_qs, retry}});
      done(QStringLiteral("none"));
      return finished();
    }
    const QString word = _p.handoff->forward();
    if (placed(word)) {
      setFlag(kForwardAll, true);
      // Calls recordDial and not noteDial, so the wait keeps its first start and repeated moves
      // end once kGiveUpMs has passed. A code that was not placed is not counted as a dial.
      recordDial();
      scheduleConfirm();
    }
    const QString handoff = _p.handoff->enable(forwarding());
    connLog({{u"forward_all_move"_qs, word},
             {u"retry"_qs, retry},
             {u"confirmed"_qs, false},
             {u"handoff"_qs, handoff}});
    done(word);
    finished();
  });
}

void SecretaryCallsNotifier::keepHandoff(const QString& why) {
  queue([this, why](Finished finished) {
    // The state is read when the job runs, so a switch queued before it is taken into account.
    if (_on && forwarding() && !forwardAllConfirmed()) {
      const QString word = _p.handoff->enable(forwarding());
      connLog({{u"handoff_keep"_qs, word}, {u"why"_qs, why}});
    }
    finished();
  });
}

void SecretaryCallsNotifier::recheckLanguage() {
  std::weak_ptr<bool> alive = _alive;
  // Runs on every path that gets an answer, ready or not, so the fixed lines are prepared again
  // after a language change.
  auto warm = [this] {
    if (_p.warmVoice) _p.warmVoice();
  };
  if (!_p.readiness) {
    log(QStringLiteral("secretary: language check failed (no readiness check)"));
    return warm();
  }
  _p.readiness([this, alive, warm](SecretaryReadiness r) {
    if (!alive.lock()) return;
    _readiness = r;
    // The issue names a missing piece of the language; a missing wake is the switch's.
    if (_p.issue) _p.issue->set(r.languageReady() ? std::nullopt : std::optional(r));
    connLog({{u"lang_check"_qs, r.langCheck}, {u"ready"_qs, r.languageReady()}});
    warm();
  });
}

SecretaryForwardWatch::SecretaryForwardWatch(SecretaryCallsNotifier& duty, QObject* parent)
    : QObject(parent) {
  // Without a GUI application there are no state changes to follow, and the watch stays idle.
  if (!qGuiApp) return;
  QPointer<SecretaryCallsNotifier> d(&duty);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [d](Qt::ApplicationState s) {
    // The word "resume" is what puts this check under the gap in checkForwarding; another word
    // would ask the server on every return to the app.
    if (d && s == Qt::ApplicationActive) d->checkForwarding(QStringLiteral("resume"));
  });
}

// --- providers ---

namespace {

ConnLogPort connLogOf(ProviderScope& s) {
  // The logger is held by address, so the port must not be used after the scope's logger has gone.
  ConnectionLogger* logger = &s.read(connectionLogProvider);
  return [logger](const QString& kind, const ConnLogFields& fields) { logger->add(kind, fields); };
}

}  // namespace

// The token is read anew for each request, so a changed token needs no new poster. A failed read,
// a missing token and an empty one all end in the same error before anything is sent.
const Provider<SecretarySwitchPoster> secretarySwitchPosterProvider{
    "secretarySwitchPosterProvider", [](ProviderScope& s) {
      return std::make_unique<SecretarySwitchPoster>(
          [&s](std::optional<bool> enabled,
               std::function<void(std::expected<SecretarySwitchReply, QString>)> done) {
            s.read(tokenStoreProvider)
                .read([&s, enabled,
                       done = std::move(done)](SecureResult<std::optional<QString>> token) {
                  if (!token || !*token || (*token)->isEmpty())
                    return done(std::unexpected(QStringLiteral("no device token")));
                  secretarySwitch(secretaryServers(s), **token, enabled, [done](SwitchResult r) {
                    if (!r) return done(std::unexpected(r.error().text));
                    done(*r);
                  });
                });
          });
    }};

const Provider<SecretaryHandoff> secretaryHandoffProvider{
    "secretaryHandoffProvider",
    [](ProviderScope&) { return std::make_unique<NoSecretaryHandoff>(); }};

// Without a handoff that can place codes, a move to forward-all could only log.
const Provider<SecretaryFlag> secretaryForwardAllProvider{
    "secretaryForwardAllProvider",
    [](ProviderScope&) { return std::make_unique<SecretaryFlag>([] { return false; }); }};

// No host channel names the SIM's carrier on this desktop: GSM, silently.
const Provider<SecretaryCarrier> simCarrierProvider{
    "simCarrierProvider", [](ProviderScope&) {
      return std::make_unique<SecretaryCarrier>([] { return CarrierKind::gsm; });
    }};

const Provider<SecretaryDialer> secretaryDialerProvider{
    "secretaryDialerProvider", [](ProviderScope&) {
      return std::make_unique<SecretaryDialer>([](const QString& code) {
        // The desktop hands "tel:" to whatever the session has for it (a phone link app);
        // Qt says it opened as soon as a handler starts, which says nothing of a dial.
        const bool opened = QDesktopServices::openUrl(QUrl(dialUri(code)));
        if (!opened)
          startupLog(QStringLiteral("secretary: dialer did not open (no handler for tel:)"));
        // Neither result makes dialForwarding set its flags, so a code passed to this dialler is
        // never recorded as placed.
        return opened ? DialOutcome::handedOver : DialOutcome::notOpened;
      });
    }};

const Provider<SecretaryNumberNotifier> secretaryNumberProvider{
    "secretaryNumberProvider", [](ProviderScope& s) {
      SecretarySwitchPoster* poster = &s.read(secretarySwitchPosterProvider);
      // No check of its own is passed in, so the notifier falls back to allowedForwardNumber.
      return std::make_unique<SecretaryNumberNotifier>(
          preferencesIfSet(s),
          [poster](std::optional<bool> e, auto done) { poster->fn(e, std::move(done)); },
          connLogOf(s));
    }};

const Provider<SecretarySwitchingNotifier> secretarySwitchingProvider{
    "secretarySwitchingProvider",
    [](ProviderScope&) { return std::make_unique<SecretarySwitchingNotifier>(); }};

const Provider<SecretaryCallsNotifier> secretaryCallsProvider{
    "secretaryCallsProvider", [](ProviderScope& s) {
      SecretaryDutyParts p;
      p.prefs = preferencesIfSet(s);
      p.number = &s.read(secretaryNumberProvider);
      p.switching = &s.read(secretarySwitchingProvider);
      p.handoff = &s.read(secretaryHandoffProvider);
      SecretarySwitchPoster* poster = &s.read(secretarySwitchPosterProvider);
      p.poster = [poster](std::optional<bool> e, auto done) { poster->fn(e, std::move(done)); };
      SecretaryCallLanguage* language = &s.read(secretaryCallLanguageProvider);
      SecretaryReadinessCheck* check = &s.read(secretaryReadinessProvider);
      p.readiness = [language, check](std::function<void(SecretaryReadiness)> done) {
        // The language is asked for at each check and not captured, so recheckLanguage tests the
        // one in force at that moment.
        check->fn(language->language(), std::move(done));
      };
      p.issue = &s.read(secretaryLanguageIssueProvider);
      SecretaryFlag* forwardAll = &s.read(secretaryForwardAllProvider);
      p.forwardAll = [forwardAll] { return forwardAll->fn(); };
      SecretaryCarrier* carrier = &s.read(simCarrierProvider);
      p.carrier = [carrier] { return carrier->fn(); };
      SecretaryDialer* dialer = &s.read(secretaryDialerProvider);
      p.dial = [dialer](const QString& code) { return dialer->fn(code); };
      // Made when first needed: the cache and the warmer read the account.
      ProviderScope* scope = &s;
      p.emptyVoiceCache = [scope] { scope->read(secretaryVoiceCacheProvider).empty(); };
      p.warmVoice = [scope] { scope->read(secretaryVoiceWarmerProvider).run(); };
      SecretaryClock* clock = &s.read(secretaryClockProvider);
      p.now = [clock] { return clock->now(); };
      p.timers = s.read(messagingClockProvider).shared();
      p.account = &s.read(accountProvider);
      p.settings = &s.read(settingsProvider);
      p.connLog = connLogOf(s);
      // `log` is left unset, which sends the duty's log lines to startupLog.
      return std::make_unique<SecretaryCallsNotifier>(std::move(p));
    }};

const Provider<SecretaryForwardWatch> secretaryForwardWatchProvider{
    "secretaryForwardWatchProvider", [](ProviderScope& s) {
      return std::make_unique<SecretaryForwardWatch>(s.read(secretaryCallsProvider));
    }};

}  // namespace orlind::app::secretary
