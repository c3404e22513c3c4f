/*
 * Keeps one agent manager's state in a form the page can bind to, and sends the page's actions
 * back to that manager. `attach` is the single way in: it drops what belonged to the previous
 * manager, subscribes to the new one and takes a first snapshot. Most actions go through `run`,
 * which marks a busy key, calls the manager and rereads the status when the answer comes;
 * `install` has its own path because it also reports steps. The list getters build their rows
 * afresh on each read, so a change to the fields shows only after `changed` is emitted.
 */
#include "bots/claude_agent_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include "shell/state/scope_anchor.h"
#include "shell/state/scope_of.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"

namespace orlind::app {
namespace {

// The page compares these exact texts, so a renamed one must change there too. There is no default
// label, which lets the compiler warn about an enumerator without a text; a value outside the enum
// gives an empty string.
QString stateName(ClaudeAgentState s) {
  switch (s) {
    case ClaudeAgentState::notInstalled: return QStringLiteral("notInstalled");
    case ClaudeAgentState::installing: return QStringLiteral("installing");
    case ClaudeAgentState::ready: return QStringLiteral("ready");
    case ClaudeAgentState::error: return QStringLiteral("error");
  }
  return {};
}

QString stepStateName(InstallStepState s) {
  switch (s) {
    case InstallStepState::running: return QStringLiteral("running");
    case InstallStepState::done: return QStringLiteral("done");
    case InstallStepState::skipped: return QStringLiteral("skipped");
    case InstallStepState::failed: return QStringLiteral("failed");
    case InstallStepState::needsUser: return QStringLiteral("needsUser");
  }
  return {};
}

// Percent-encoding leaves only ASCII bytes, so the Latin-1 conversion loses nothing. Slashes,
// question marks and ampersands are encoded too: "a b&c" becomes "a%20b%26c" and cannot split a
// route.
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

}  // namespace

// One stand-in manager per messaging session (it runs nothing on this
// computer): a sign-in or sign-out starts from the first state. The old one goes on the next turn
// of the event loop (a slot of its own may be running); the page then takes the new one.
const Provider<FakeClaudeAgentManager> claudeAgentManagerProvider{
    "claudeAgentManagerProvider", [](ProviderScope& s) {
      std::unique_ptr<FakeClaudeAgentManager> manager = FakeClaudeAgentManager::standIn();
      MessagingSession& session = s.read(messagingSessionProvider);
      // Becomes null when the manager is deleted, so the delayed check below never compares
      // against a dangling pointer.
      QPointer<FakeClaudeAgentManager> made = manager.get();
      QObject::connect(&session, &MessagingSession::changed, manager.get(),
                       [&s, &session, made] {
                         // The session is the timer's context, so the pending turn is dropped if
                         // the session goes first.
                         QTimer::singleShot(0, &session, [&s, made] {
                           // Two changes in one turn queue two of these. The identity check makes
                           // the second harmless: by then the old manager is gone or the scope
                           // holds another one, which must not be disposed in its place.
                           if (made && s.exists(claudeAgentManagerProvider) &&
                               &s.read(claudeAgentManagerProvider) == made.data())
                             s.dispose(claudeAgentManagerProvider);
                         });
                       });
      return manager;
    }};

// Without a manager `available` is false, the state is empty and the lists have no agent data
// until `componentComplete` attaches one.
ClaudeAgentPageModel::ClaudeAgentPageModel(QObject* parent) : QObject(parent) {}

// Attaches at once, with no scope needed. The manager and the router stay owned by the caller; the
// model only watches them through guarded pointers.
ClaudeAgentPageModel::ClaudeAgentPageModel(FakeClaudeAgentManager& manager, AppRouter* router, QObject* parent)
    : QObject(parent) {
  attach(manager, router);
}

void ClaudeAgentPageModel::componentComplete() {
  // Outside a scope the model stays unattached, and its manager actions return early.
  ProviderScope* scope = scopeOf(this);
  if (!scope) return;
  attach(scope->read(claudeAgentManagerProvider), madeHolder(scope, routerProvider));
  // A manager dropped with its repository is followed by the next one.
  if (ScopeAnchor* anchor = scope->anchor()) {
    connect(anchor, &ScopeAnchor::holderChanged, this, [this, anchor](ProviderKey key) {
      // The anchor reports changes of every provider in the scope, so other keys are filtered out
      // here.
      if (key != claudeAgentManagerProvider.key()) return;
      // Waits a turn so that the new manager is not read from inside the notification about the
      // old one. The scope is asked for again because it may be gone by then.
      QTimer::singleShot(0, this, [this, anchor] {
        ProviderScope* scope = anchor->scope();
        // Attaches only when the old manager has really been deleted. A notification that arrives
        // while one is still held changes nothing, so a running install is not reset by it.
        if (!_manager && scope) attach(scope->read(claudeAgentManagerProvider), _router);
      });
    });
  }
}

void ClaudeAgentPageModel::copyCommand() {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(QString::fromLatin1(kAgentCommand));
}

void ClaudeAgentPageModel::startInPicked(const QUrl& picked) {
  const QString path = picked.isLocalFile() ? picked.toLocalFile() : picked.toString();
  if (path.trimmed().isEmpty()) return;
  startIn(path);
}

void ClaudeAgentPageModel::attach(FakeClaudeAgentManager& manager, AppRouter* router) {
  // Removes every connection from the old manager to this model; attaching the same manager twice
  // would otherwise run the status handler twice per signal.
  if (_manager) disconnect(_manager, nullptr, this, nullptr);
  // Cancelled before the handle is dropped, since the run belongs to the old manager and its steps
  // are cleared just below.
  if (_install) _install->cancel();
  _install.reset();
  _installing = false;
  _steps.clear();
  _busy.clear();
  _error.clear();
  _manager = &manager;
  _router = router;
  // Only the status follows this signal. The autostart setting is reread here in `attach`, at the
  // end of an install and after a change made through this model.
  connect(&manager, &FakeClaudeAgentManager::statusChanged, this, [this] {
    if (!_manager) return;
    _status = _manager->status();
    _loaded = true;
    emit changed();
  });
  // Read directly rather than waiting for a first signal, so the page counts as loaded as soon as
  // a manager is attached.
  _status = manager.status();
  _autostart = manager.autostart();
  _loaded = true;
  emit changed();
}

QString ClaudeAgentPageModel::state() const { return _status ? stateName(_status->state) : QString(); }

// A row is busy for its own folder's key or for the page-wide one: with "/a" in `_busy` only that
// row is busy, with the empty key all rows are.
QVariantList ClaudeAgentPageModel::sessions() const {
  QVariantList out;
  if (!_status || !available()) return out;
  for (const ClaudeSession& s : _status->sessions)
    out.push_back(QVariantMap{{"folder", s.folder},
                              {"botName", s.botName},
                              {"userName", s.userName},
                              {"running", s.running},
                              {"lastStartedAt", s.lastStartedAt ? QVariant(*s.lastStartedAt) : QVariant()},
                              {"busy", pageBusy() || _busy.contains(s.folder)}});
  return out;
}

QVariantList ClaudeAgentPageModel::steps() const {
  QVariantList out;
  for (const InstallStep& s : _steps)
    out.push_back(QVariantMap{
        {"id", s.id}, {"title", s.title}, {"state", stepStateName(s.state)}, {"detail", s.detail.value_or(QString())}});
  return out;
}

QVariantList ClaudeAgentPageModel::idleChoices() const {
  QVariantList out;
  for (int m : {30, 60, 120, 240, 480, 0}) out.push_back(m);
  // The stored value goes last, so a stored 45 gives 30, 60, 120, 240, 480, 0, 45, while a stored
  // 60 adds nothing. A selector can thus always show the current setting.
  if (_autostart && !out.contains(_autostart->idleMinutes)) out.push_back(_autostart->idleMinutes);
  return out;
}

void ClaudeAgentPageModel::install() {
  if (!available() || _installing) return;
  // Flag and lists are set before the manager is called, so a step reported from inside that call
  // is not wiped afterwards.
  _installing = true;
  _error.clear();
  _steps.clear();
  emit changed();
  QPointer<ClaudeAgentPageModel> self = this;
  _install = _manager->install(
      [self](const InstallStep& step) {
        if (!self) return;
        // A step is replaced in place by its id: reports of A running, B running, A done leave A
        // done followed by B running.
        auto it = std::find_if(self->_steps.begin(), self->_steps.end(),
                               [&](const InstallStep& s) { return s.id == step.id; });
        if (it != self->_steps.end()) *it = step;
        else self->_steps.push_back(step);
        emit self->changed();
      },
      [self] {
        if (!self || !self->_manager) return;
        self->_installing = false;
        self->_status = self->_manager->status();
        // The steps vanish only after a full success. If one failed they stay, even when the
        // manager says it is ready, so the person can still see which. Skipped steps do not keep
        // the list.
        const bool failed = std::any_of(self->_steps.begin(), self->_steps.end(),
                                        [](const InstallStep& s) { return s.state == InstallStepState::failed; });
        if (self->_status->state == ClaudeAgentState::ready && !failed) self->_steps.clear();
        self->_autostart = self->_manager->autostart();
        emit self->changed();
      });
}

// Common path of the manager's asynchronous actions. `after` runs only on success and before the
// final `changed`, so its edits go out in the same signal. The status is reread on failure as
// well, since an action may have got part of the way.
void ClaudeAgentPageModel::run(const QString& key, std::function<void(AgentDone<void>)> action,
                               std::function<void()> after) {
  if (!available()) return;
  _busy.insert(key);
  _error.clear();
  emit changed();
  // The answer may come after the page has closed; the guarded pointer then turns it into a no-op.
  QPointer<ClaudeAgentPageModel> self = this;
  action([self, key, after](std::expected<void, AgentError> r) {
    if (!self) return;
    if (!r) self->_error = r.error().text;
    if (self->_manager) self->_status = self->_manager->status();
    self->_busy.remove(key);
    if (r && after) after();
    emit self->changed();
  });
}

void ClaudeAgentPageModel::uninstall() {
  // Capturing `this` bare is fine in both functions: the action runs inside `run` itself, and
  // `run` calls the second only after checking that the model still exists.
  run(QString(), [this](AgentDone<void> done) { _manager->uninstall(done); }, [this] { _steps.clear(); });
}

void ClaudeAgentPageModel::startIn(const QString& folder) {
  // The empty text is the page-wide busy key, so a blank folder let through here could mark the
  // whole page busy.
  if (folder.trimmed().isEmpty()) return;
  run(folder, [this, folder](AgentDone<void> done) { _manager->startIn(folder, done); });
}

void ClaudeAgentPageModel::stop(const QString& folder) {
  run(folder, [this, folder](AgentDone<void> done) { _manager->stop(folder, done); });
}

void ClaudeAgentPageModel::forget(const QString& folder) {
  run(folder, [this, folder](AgentDone<void> done) { _manager->forget(folder, done); });
}

void ClaudeAgentPageModel::changeAutostart(std::optional<bool> enabled, std::optional<int> idle) {
  if (!available() || !_autostart) return;
  _error.clear();
  // The manager's returned setting is kept, not the requested one, so the page shows what is in
  // force. An absent argument stands for the half of the setting that the caller is not changing.
  _autostart = _manager->setAutostart(enabled, idle);
  emit changed();
}

void ClaudeAgentPageModel::setAutostartEnabled(bool enabled) { changeAutostart(enabled, std::nullopt); }
void ClaudeAgentPageModel::setIdleMinutes(int minutes) { changeAutostart(std::nullopt, minutes); }

// For example, user "bot/1" and bot "My Bot" give "/chats/bot%2F1?name=My%20Bot".
QString ClaudeAgentPageModel::chatRoute(const QString& userName, const QString& botName) const {
  return QStringLiteral("/chats/") + encoded(userName) + QStringLiteral("?name=") + encoded(botName);
}

void ClaudeAgentPageModel::openChat(const QString& userName, const QString& botName) {
  // Does nothing when no router was given or when it has been destroyed since.
  if (_router) _router->go(chatRoute(userName, botName));
}

}  // namespace orlind::app
