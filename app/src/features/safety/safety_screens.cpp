/*
 * Carries a block or unblock from QML through a confirmation to the safety repository and back as
 * a snack bar text, opens the safety pages, and feeds the blocked contacts list and a single
 * user's block state. The QML objects look up their shared services through
 * SafetyScreenServices::of; when it gives none they stay idle: a run is ignored, a user counts as
 * not blocked and the contacts page keeps loading. Dialog and repository answer through callbacks,
 * so the page that asked may be gone by then.
 */
#include "features/safety/safety_screens.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <mutex>

#include "shell/state/scope_of.h"
#include "data/account/account_notifier.h"
#include "data/router.h"
#include "features/safety/safety_texts.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_scope.h"
#include "l10n_catalogue.h"

namespace orlind::app {

const L10n& safetyL10nOf(const QObject* object) {
  if (const L10nScope* scope = L10nScope::find(object)) {
    return static_cast<const L10n&>(*scope->catalogue());
  }
  // Built once, on the first call that finds no scope, and static so that the returned reference
  // outlives the call.
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *english;
}

SafetyScreenServices::SafetyScreenServices(ProviderScope& scope, QObject* parent)
    : QObject(parent),
      scope(scope),
      safety(scope.read(safetyRepositoryProvider)),
      blockedList(scope.read(blockedListProvider)),
      router(scope.read(routerProvider)),
      account(scope.read(accountProvider)) {}

SafetyScreenServices* SafetyScreenServices::of(QObject* object) {
  return holderOf(object, safetyScreenServicesProvider);
}

const Provider<SafetyScreenServices> safetyScreenServicesProvider{
    "safetyScreenServicesProvider",
    [](ProviderScope& s) { return std::make_unique<SafetyScreenServices>(s); }};

void SafetyScreenServices::recomputeBlocked(const QString& userId) {
  repository().recompute(userId);
}

// Both fields are set before the signal because snackText and snackKey share it. It is emitted for
// a repeated text too, so the same message can show again.
void SafetyScreenServices::showSnack(const QString& text, const QString& key) {
  _snackText = text;
  _snackKey = key;
  emit snackShown();
}

void SafetyScreenServices::clearSnack() {
  if (_snackText.isEmpty()) return;
  _snackText.clear();
  _snackKey.clear();
  emit snackCleared();
}

void SafetyScreenServices::openBlockedContacts() {
  router.pushPage(QStringLiteral("BlockedContactsPage"));
}

void SafetyScreenServices::openDeleteAccount() {
  router.pushPage(QStringLiteral("DeleteAccountPage"));
}

void SafetyScreenServices::openReport(const QVariantMap& request, const QString& name) {
  QVariantMap args = request;
  args.insert("name", name);
  router.pushPage(QStringLiteral("ReportPage"), args);
}

void SafetyScreenServices::openReport(const ReportRequest& request,
                                      const std::optional<QString>& name) {
  openReport(reportRequestArgs(request), name.value_or(QString()));
}

namespace {
// Indexed by the value of ReportKind and searched to read it back, so the order must follow the
// enumeration: ReportKind(2) is written as "contact", and "contact" gives ReportKind(2) again.
const char* const kKinds[] = {"message", "chat", "contact", "group"};
}

QVariantMap reportRequestArgs(const ReportRequest& r) {
  return {{"chatId", r.chatId},
          {"targetUser", r.targetUser.value_or(QString())},
          {"kind", QString::fromLatin1(kKinds[int(r.kind)])},
          {"messageIds", r.messageIds}};
}

// An empty targetUser stands for none, mirroring reportRequestArgs. The reason is not among the
// arguments and starts as other; an unknown or absent kind falls back to chat.
ReportRequest reportRequestFromArgs(const QVariantMap& args) {
  ReportRequest r{.chatId = args.value("chatId").toString(), .reason = ReportReason::other};
  const QString target = args.value("targetUser").toString();
  if (!target.isEmpty()) r.targetUser = target;
  const QString kind = args.value("kind").toString();
  r.kind = ReportKind::chat;
  for (int k = 0; k < 4; ++k) {
    if (kind == QLatin1String(kKinds[k])) r.kind = ReportKind(k);
  }
  r.messageIds = args.value("messageIds").toStringList();
  return r;
}

// ---- block flow -----------------------------------------------------------------

void confirmSetBlocked(BlockPrompt prompt, SafetyScreenServices& services, const QString& userId,
                       const QString& name, bool blocked, std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  QPointer<SafetyScreenServices> s(&services);
  // Holds copies, since after a question it may run when this function has already returned.
  auto change = [prompt, s, userId, blocked, done] {
    s->repository().setBlocked(
        userId, blocked, [prompt, s, userId, blocked, done](SafetyResult<QList<BlockedContact>> r) {
          if (!s) return done(false);
          // The recompute is asked for before the snack bar and `done`, so code reacting to the
          // outcome runs after it.
          if (r) s->recomputeBlocked(userId);
          const L10n& l10n = prompt.l10n();
          if (!r) {
            s->showSnack(safetyErrorText(l10n, r.error()));
            return done(false);
          }
          s->showSnack(blocked ? l10n.safetyBlockedDone() : l10n.safetyUnblockedDone());
          done(true);
        });
  };
  if (!blocked) return change();
  prompt.ask(name, [prompt, s, change, done](std::optional<bool> yes) {
    // A dismissal, a no, vanished services and a closed screen all end as no change.
    if (!yes || !*yes || !s || !prompt.shown()) return done(false);
    change();
  });
}

SafetyBlocker::SafetyBlocker(QObject* parent) : QObject(parent) {}
SafetyBlocker::~SafetyBlocker() = default;

// `busy` stays set until the flow reports back, and a second run meanwhile is dropped without
// `finished`. A dialog must therefore call `answer` even when dismissed, or this blocker accepts
// no further run.
void SafetyBlocker::run(const QString& userId, const QString& name, bool blocked) {
  SafetyScreenServices* s = SafetyScreenServices::of(this);
  if (!s || _busy || userId.isEmpty()) return;
  _busy = true;
  emit busyChanged();
  QPointer<SafetyBlocker> self(this);
  BlockPrompt prompt{.ask =
                         [self](const QString& n, std::function<void(std::optional<bool>)> reply) {
                           // Stored before the signal, so a handler that answers at once finds it.
                           self->_pending = std::move(reply);
                           emit self->askBlock(n);
                         },
                     .shown = [self] { return !self.isNull(); },
                     .l10n = [self]() -> const L10n& { return safetyL10nOf(self.data()); }};
  confirmSetBlocked(prompt, *s, userId, name, blocked, [self](bool changed) {
    if (!self) return;
    self->_busy = false;
    emit self->busyChanged();
    emit self->finished(changed);
  });
}

void SafetyBlocker::answer(const QVariant& yes) {
  // Emptied before the call: a second answer finds nothing, and a question asked from within the
  // reply keeps its own callback.
  auto pending = std::exchange(_pending, {});
  if (!pending) return;
  // An undefined from QML arrives as an invalid QVariant; toBool would turn it into a plain no.
  if (!yes.isValid() || yes.isNull()) return pending(std::nullopt);
  pending(yes.toBool());
}

// ---- one user's block state -------------------------------------------------------

BlockedWatchItem::BlockedWatchItem(QObject* parent) : QObject(parent) {}
BlockedWatchItem::~BlockedWatchItem() = default;

void BlockedWatchItem::setUserId(const QString& id) {
  // The same id passes again while there is no watch, so setting it once more can still find
  // services that were absent earlier.
  if (id == _userId && _watch) return;
  const bool wasBlocked = blocked();
  const bool newId = id != _userId;
  _userId = id;
  _watch.reset();
  if (SafetyScreenServices* s = SafetyScreenServices::of(this); s && !id.isEmpty()) {
    _watch = isBlockedProvider(s->scope, id);
    connect(_watch.get(), &IsBlockedWatch::valueChanged, this, &BlockedWatchItem::blockedChanged);
  }
  if (newId) emit userIdChanged();
  // Going from a blocked user to one who is not gives true before and false after, so both signals
  // go out; between two blocked users only userIdChanged does.
  if (blocked() != wasBlocked) emit blockedChanged();
}

bool BlockedWatchItem::blocked() const {
  return _watch && _watch->value();
}

// ---- blocked contacts page --------------------------------------------------------

BlockedContactsController::BlockedContactsController(QObject* parent) : QObject(parent) {
  _watch.look();
}

void BlockedContactsController::componentComplete() {
  _s = SafetyScreenServices::of(this);
  if (_s)
    connect(&_s->blockedList, &BlockedListNotifier::changed, this,
            &BlockedContactsController::update);
  update();
}

QString BlockedContactsController::state() const {
  const SafetyScreenServices* s = _s;
  if (!s) return QStringLiteral("loading");
  const auto& st = s->blockedList.state();
  if (st.hasValue()) {
    return st.value->isEmpty() ? QStringLiteral("empty") : QStringLiteral("loaded");
  }
  return st.state == AsyncValue<QList<BlockedContact>>::State::Error ? QStringLiteral("failed")
                                                                     : QStringLiteral("loading");
}

QString BlockedContactsController::errorText() const {
  const SafetyScreenServices* s = _s;
  if (!s || state() != "failed") return {};
  return safetyErrorText(safetyL10nOf(this), s->blockedList.error());
}

void BlockedContactsController::update() {
  std::vector<BlockedLine> rows;
  if (_s && _s->blockedList.state().hasValue()) {
    const L10n& l10n = safetyL10nOf(this);
    for (const BlockedContact& c : *_s->blockedList.state().value)
      rows.push_back({c.userId, peerDisplayName(l10n, c.name, c.phone)});
  }
  // The rows are in place before the signals, so a page that switches to "loaded" finds them;
  // without a value the list is emptied.
  _rows.setRows(std::move(rows));
  _watch.signalChanges();
}

}  // namespace orlind::app
