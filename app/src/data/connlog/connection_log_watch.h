#pragma once

// The connection log's own events: "ws_up" / "ws_down" from the messaging
// repository's connection changes, and "env" with the environment snapshot at
// most every 12 hours (45 s after the connection comes up).

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"

namespace orlind::app {

class ConnectionLogger;
class MessagingSession;
class SharedPreferences;
struct MessagingEvent;

class EnvReporter : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kEveryMs = 43'200'000;
  using Snapshot = std::function<std::optional<QMap<QString, QString>>()>;

  EnvReporter(ConnectionLogger& logger, std::shared_ptr<SharedPreferences> prefs,
              std::shared_ptr<SimulationClock> clock, Snapshot snapshot, QObject* parent = nullptr);
  void maybeReport();
  // "connlog_env_at" + profile suffix.
  static QString preferenceKey();

 private:
  ConnectionLogger& _logger;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<SimulationClock> _clock;
  Snapshot _snapshot;
  bool _busy = false;
};

class ConnectionLogWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr int kEnvDelayMs = 45'000;

  ConnectionLogWatcher(ConnectionLogger& logger, MessagingSession& session,
                       EnvReporter& env, std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~ConnectionLogWatcher() override;
  // Unset until the first connection change is seen.
  std::optional<bool> connected() const { return _connected; }

 private:
  void subscribe();
  void onEvent(const MessagingEvent& e);

  ConnectionLogger& _logger;
  MessagingSession& _session;
  EnvReporter& _env;
  std::shared_ptr<SimulationClock> _clock;
  std::optional<bool> _connected;
  std::optional<SimulationClock::TimerId> _envTimer;
  QMetaObject::Connection _subscription;
};

extern const Provider<EnvReporter> envReporterProvider;
extern const Provider<ConnectionLogWatcher> connectionLogWatcherProvider;

}  // namespace orlind::app
