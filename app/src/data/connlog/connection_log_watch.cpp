/*
 * Adds connection changes and a periodic environment snapshot to the connection log. The watcher
 * follows the events of the current messaging session, logs each real change of state and, once a
 * connection has come up, starts a timer that calls EnvReporter::maybeReport. The reporter
 * compares the clock with a time stored in the preferences to decide whether a snapshot is due.
 * Both classes keep plain references to the logger, which must outlive them.
 */
#include "data/connlog/connection_log_watch.h"

#include "bridge/core_loader.h"
#include "shell/preferences_provider.h"
#include "shell/profile.h"
#include "shell/shared_preferences.h"
#include "data/connlog/connection_log.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

EnvReporter::EnvReporter(ConnectionLogger& logger, std::shared_ptr<SharedPreferences> prefs,
                         std::shared_ptr<SimulationClock> clock, Snapshot snapshot, QObject* parent)
    : QObject(parent),
      _logger(logger),
      _prefs(std::move(prefs)),
      _clock(std::move(clock)),
      _snapshot(std::move(snapshot)) {}

// The suffix gives each profile its own interval.
QString EnvReporter::preferenceKey() { return QStringLiteral("connlog_env_at") + profileSuffix(); }

void EnvReporter::maybeReport() {
  // _busy stops a nested call, should the snapshot or the logger lead back here. Without
  // preferences there is no stored time to limit the reports, so none is made.
  if (_busy || !_prefs || !_snapshot) return;
  _busy = true;
  try {
    const qint64 now = _clock->now().toMSecsSinceEpoch();
    const auto last = _prefs->getInt(preferenceKey());
    // A time in the future is not trusted: it would silence the report for good.
    const bool recent = last && now - *last >= 0 && now - *last < kEveryMs;
    if (!recent) {
      const auto snapshot = _snapshot();
      // An absent or empty snapshot stores no time, so the next call tries again at once.
      if (snapshot && !snapshot->isEmpty()) {
        ConnLogFields fields;
        for (auto it = snapshot->cbegin(); it != snapshot->cend(); ++it) fields.append({it.key(), it.value()});
        _logger.add(QStringLiteral("env"), fields);
        _prefs->setInt(preferenceKey(), now);
      }
    }
  } catch (...) {
  }
  // Reached after an exception too, since the catch above swallows it; otherwise one failure would
  // block later reports.
  _busy = false;
}

ConnectionLogWatcher::ConnectionLogWatcher(ConnectionLogger& logger, MessagingSession& session,
                                           EnvReporter& env, std::shared_ptr<SimulationClock> clock,
                                           QObject* parent)
    : QObject(parent), _logger(logger), _session(session), _env(env), _clock(std::move(clock)) {
  // The signal covers later sessions, the direct call the one that exists now.
  connect(&session, &MessagingSession::changed, this, &ConnectionLogWatcher::subscribe);
  subscribe();
}

ConnectionLogWatcher::~ConnectionLogWatcher() {
  disconnect(_subscription);
  if (_envTimer) _clock->cancel(*_envTimer);
}

void ConnectionLogWatcher::subscribe() {
  // The old connection has to go first, or a repeated signal for the same events object would
  // deliver each event twice.
  disconnect(_subscription);
  // A new session starts with its connection not yet known.
  _connected.reset();
  _subscription = connect(&_session.events(), &MessagingEvents::event, this,
                          &ConnectionLogWatcher::onEvent);
}

void ConnectionLogWatcher::onEvent(const MessagingEvent& e) {
  if (e.kind != MessagingEvent::Kind::ConnectionChanged) return;
  // An unset optional equals neither true nor false, so the first change is logged in either
  // direction. After that, false followed by false adds nothing.
  if (_connected == e.connected) return;
  _connected = e.connected;
  _logger.add(e.connected ? QStringLiteral("ws_up") : QStringLiteral("ws_down"));
  if (!e.connected) return;
  // Each new connection restarts the 45 s wait, so quick reconnects lead to one check. A drop
  // leaves the timer running.
  if (_envTimer) _clock->cancel(*_envTimer);
  _envTimer = _clock->schedule(kEnvDelayMs, [this] {
    _envTimer.reset();
    _env.maybeReport();
  });
}

const Provider<EnvReporter> envReporterProvider{
    "envReporterProvider", [](ProviderScope& s) {
      return std::make_unique<EnvReporter>(s.read(connectionLogProvider), preferencesIfSet(s),
                                           s.read(messagingClockProvider).shared(),
                                           [] { return bridge::readEnvSnapshot(); });
    }};

const Provider<ConnectionLogWatcher> connectionLogWatcherProvider{
    "connectionLogWatcherProvider", [](ProviderScope& s) {
      return std::make_unique<ConnectionLogWatcher>(s.read(connectionLogProvider),
                                                    s.read(messagingSessionProvider),
                                                    s.read(envReporterProvider),
                                                    s.read(messagingClockProvider).shared());
    }};

}  // namespace orlind::app
