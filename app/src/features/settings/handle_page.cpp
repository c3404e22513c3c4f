/*
 * Handles the own username and the switch that hides the phone number from discovery. Two app-wide
 * notifiers hold the current values and read them again when the session changes; the page and the
 * switch write through the people port and then update these notifiers. Typing flows from edit()
 * through a debounce timer to check(), while saving goes through run(). Since answers arrive late,
 * the code compares run numbers, the typed name or a pending value before it lets one count.
 */
#include "features/settings/handle_page.h"

#include <QLocale>

#include "shell/state/scope_of.h"
#include "data/messaging/session_ports.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

QString filterHandleInput(const QString& raw) {
  QString out;
  for (const QChar c : raw) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    u == '_' || u == '@';
    // Refused characters are skipped before the length is looked at, so they use up no room:
    // "an-na 1" becomes "anna1". A kept @ does count towards the limit.
    if (!ok) continue;
    if (out.size() == kHandleMaxLength) break;
    out += c;
  }
  return out;
}

QString typedHandle(const QString& field) {
  QString t = field.trimmed();
  // Takes off one leading @, so "@Anna_1" and "anna_1" name the same handle.
  if (t.startsWith(u'@')) t.remove(0, 1);
  return t.toLower();
}

QString handleReasonText(const L10nQml& l10n, const QString& code, const QString& nextChange) {
  auto say = [&](const char* key) { return l10n.value(QString::fromLatin1(key)).toString(); };
  // Tested as a prefix, since the part after it varies and all such codes share one text.
  if (code.startsWith(QLatin1String("reserved_"))) return say("handleReserved");
  static const std::pair<const char*, const char*> plain[] = {
      {"invalid", "handleInvalid"},          {"too_long", "handleTooLong"},
      {"company_only", "handleCompanyOnly"}, {"reward_only", "handleRewardOnly"},
      {"bot_only", "handleBotOnly"},         {"taken", "handleTaken"},
      {"released", "handleReleased"},
  };
  for (const auto& [c, key] : plain)
    if (code == QLatin1String(c)) return say(key);
  if (code == QLatin1String("too_soon")) return l10n.format(QStringLiteral("handleTooSoon"), {nextChange});
  // An unknown code still gives the person a message, the general one for a failed lookup.
  return say("newChatLookupFailed");
}

// ---- the app-wide values ------------------------------------------------------------------

MyHandleNotifier::MyHandleNotifier(MessagingSession& session, SessionPort<PeoplePort>& people,
                                   QObject* parent)
    : QObject(parent), _people(people) {
  connect(&session, &MessagingSession::changed, this, &MyHandleNotifier::refresh);
  refresh();
}

void MyHandleNotifier::refresh() {
  const QString now = _people->myHandle();
  // The session can change for reasons that have nothing to do with the name, and those stay quiet
  // here.
  if (now == _value) return;
  _value = now;
  emit valueChanged();
}

const Provider<MyHandleNotifier> myHandleProvider{"myHandleProvider", [](ProviderScope& s) {
  return std::make_unique<MyHandleNotifier>(s.read(messagingSessionProvider),
                                            s.read(peoplePortProvider));
}};

PhoneHiddenNotifier::PhoneHiddenNotifier(MessagingSession& session, SessionPort<PeoplePort>& people,
                                         QObject* parent)
    : QObject(parent), _people(people) {
  connect(&session, &MessagingSession::changed, this, [this] {
    // Back to unknown first, so the former session's value is not shown while the new one is being
    // read.
    _value.reset();
    emit valueChanged();
    reload();
  });
  reload();
}

void PhoneHiddenNotifier::reload() {
  // Each read takes a new number. With reads 1 and 2 under way, the answer to 1 finds _run at 2
  // and is dropped, whichever comes first.
  const int run = ++_run;
  QPointer<PhoneHiddenNotifier> self(this);
  _people->phoneHidden([self, run](MessagingResult<bool> r) {
    // An answer to an older read, or to another account's session, is dropped.
    if (!self || run != self->_run) return;
    // A failed read ends as unknown, even when a value was known before.
    const std::optional<bool> v = r ? std::optional<bool>(*r) : std::nullopt;
    if (v == self->_value) return;
    self->_value = v;
    emit self->valueChanged();
  });
}

void PhoneHiddenNotifier::store(bool hidden) {
  ++_run;  // an older read's answer is stale now
  // An unknown value differs from false, so storing false over unknown is still announced.
  if (_value == hidden) return;
  _value = hidden;
  emit valueChanged();
}

const Provider<PhoneHiddenNotifier> phoneHiddenProvider{"phoneHiddenProvider", [](ProviderScope& s) {
  return std::make_unique<PhoneHiddenNotifier>(s.read(messagingSessionProvider),
                                               s.read(peoplePortProvider));
}};

// ---- the page -----------------------------------------------------------------------------

HandlePageController::HandlePageController(QObject* parent) : QObject(parent) {
  _debounce.setSingleShot(true);
  _debounce.setInterval(_delayMs);
  // The name is taken from the field when the timer fires, not when it was started.
  connect(&_debounce, &QTimer::timeout, this, [this] { check(typedHandle(_text)); });
}

HandlePageController::HandlePageController(ProviderScope& scope, QObject* parent)
    : HandlePageController(parent) {
  attach(scope);
}

void HandlePageController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void HandlePageController::attach(ProviderScope& scope) {
  _people = &scope.read(peoplePortProvider);
  _mine = &scope.read(myHandleProvider);
  // The session keeps the own username; a failed read would leave it empty, and the
  // field is usable either way.
  _current = (*_people)->myHandle();
  // An empty name leaves the field alone, so text entered before attaching survives.
  if (!_current.isEmpty()) {
    _text = _current;
    emit textChanged();
  }
  _loaded = true;
  emit stateChanged();
}

void HandlePageController::setL10n(L10nQml* l) {
  if (_l10n == l) return;
  _l10n = l;
  emit l10nChanged();
}

void HandlePageController::setCheckDelayMs(int ms) {
  if (ms < 0 || ms == _delayMs) return;
  _delayMs = ms;
  _debounce.setInterval(ms);
  emit checkDelayMsChanged();
}

bool HandlePageController::canSave() const {
  const QString typed = typedHandle(_text);
  // Saving does not wait for the availability check: a name not yet checked can be saved, and the
  // answer in run() decides. A known error blocks it until the next edit clears the error.
  return _loaded && !_busy && !typed.isEmpty() && typed != _current && _error.isEmpty();
}

QString HandlePageController::say(const char* key) const {
  return _l10n ? _l10n->value(QString::fromLatin1(key)).toString() : QString();
}

void HandlePageController::edit(const QString& raw) {
  const QString filtered = filterHandleInput(raw);
  // Always told, so a field that held a refused character shows the filtered text.
  _text = filtered;
  emit textChanged();
  // Each keystroke cancels the waiting check, so a check starts once typing has paused for the
  // whole delay.
  _debounce.stop();
  _error.clear();
  _note.clear();
  emit stateChanged();
  const QString typed = typedHandle(_text);
  // The own name needs no check; it would be compared with itself.
  if (typed.isEmpty() || typed == _current) return;
  _debounce.start();
}

void HandlePageController::check(const QString& name) {
  if (!_people) return;
  const int number = ++_checkNumber;
  QPointer<HandlePageController> self(this);
  (*_people)->checkHandle(name, [self, number, name](MessagingResult<HandleResult> r) {
    // The number alone is not enough. If "anna" is being checked and the field turns to "anna1",
    // no new check has started yet and the number still matches; comparing the name drops the
    // answer.
    if (!self || number != self->_checkNumber || typedHandle(self->_text) != name) return;
    // A failed check says nothing.
    if (!r) return;
    if (r->ok) {
      self->_error.clear();
      self->_note = self->say("handleAvailable");
    } else {
      self->_error = self->_l10n ? handleReasonText(*self->_l10n, r->reason) : r->reason;
      self->_note.clear();
    }
    emit self->stateChanged();
  });
}

void HandlePageController::run(const QString& name) {
  if (!_people || _busy) return;
  // A check still waiting would ask about the name that is being saved now.
  _debounce.stop();
  _busy = true;
  emit stateChanged();
  QPointer<HandlePageController> self(this);
  (*_people)->setHandle(name, [self](MessagingResult<HandleResult> r) {
    if (!self) return;
    self->_busy = false;
    if (!r) {
      self->_error = self->say("newChatLookupFailed");
    } else if (!r->ok) {
      // Stays empty when the answer carries no time or no catalogue is set; the text is then built
      // without a date.
      QString date;
      if (r->setAt && self->_l10n) {
        date = QLocale(self->_l10n->localeName()).toString(r->setAt->toLocalTime().date(), QStringLiteral("d MMM yyyy"));
      }
      self->_error = self->_l10n ? handleReasonText(*self->_l10n, r->reason, date) : r->reason;
    } else {
      // The name as the answer gives it becomes both current and typed, which also turns canSave()
      // off until the next edit.
      self->_current = r->handle;
      self->_text = r->handle;
      self->_error.clear();
      self->_note.clear();
      emit self->textChanged();
      if (self->_mine) self->_mine->refresh();
      // An empty handle in a successful answer means the name was removed.
      const QString message = r->handle.isEmpty()
                                  ? self->say("handleRemoved")
                                  : (self->_l10n ? self->_l10n->format(QStringLiteral("handleSaved"),
                                                                       {QLatin1Char('@') + r->handle})
                                                 : r->handle);
      emit self->stateChanged();
      emit self->saved(message);
      // The state was already announced before saved(), so the shared signal below is left out.
      return;
    }
    emit self->stateChanged();
  });
}

// ---- the discovery switch -----------------------------------------------------------------

PhoneDiscoveryTileController::PhoneDiscoveryTileController(QObject* parent) : QObject(parent) {}

PhoneDiscoveryTileController::PhoneDiscoveryTileController(ProviderScope& scope, QObject* parent)
    : QObject(parent) {
  attach(scope);
}

void PhoneDiscoveryTileController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void PhoneDiscoveryTileController::attach(ProviderScope& scope) {
  _people = &scope.read(peoplePortProvider);
  _hidden = &scope.read(phoneHiddenProvider);
  connect(_hidden, &PhoneHiddenNotifier::valueChanged, this, &PhoneDiscoveryTileController::stateChanged);
  // Read again each time the row is shown.
  _hidden->reload();
  emit stateChanged();
}

bool PhoneDiscoveryTileController::hidden() const {
  // Tests whether a change is under way, not its value: a pending false is an answer too. While it
  // is set the switch shows the wished position.
  if (_pending) return *_pending;
  return _hidden && _hidden->value().value_or(false);
}

void PhoneDiscoveryTileController::set(bool on) {
  // Refused while a change is under way and while the stored value is unknown, since the switch
  // would then start from a guess.
  if (!_people || !_hidden || _pending || !_hidden->value()) return;
  // The switch says "can be found", the stored value says "hidden", so set(true) makes this false
  // and asks the port for false.
  _pending = !on;
  emit stateChanged();
  QPointer<PhoneDiscoveryTileController> self(this);
  // Held apart from the row: when the row is gone by the time of the answer, the app-wide value is
  // still updated.
  QPointer<PhoneHiddenNotifier> hiddenHolder(_hidden);
  (*_people)->setPhoneHidden(!on, [self, hiddenHolder](MessagingResult<bool> r) {
    if (r && hiddenHolder) {
      hiddenHolder->store(*r);
      // The stored answer shows at once, and this read then brings the value in line with what the
      // port reports.
      hiddenHolder->reload();
    }
    if (!self) return;
    if (!r) emit self->failed();
    // Dropped after the store above, so a successful switch does not jump back for a moment. After
    // a failure hidden() returns to the old value.
    self->_pending.reset();
    emit self->stateChanged();
  });
}

}  // namespace orlind::app
