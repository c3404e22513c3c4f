#pragma once

// The app update's app-wide parts: the server's demand for an update, the
// timers that check for releases, and the holders that build them for the app.
//
// On this desktop the build can neither update itself in place nor run a setup,
// so the scheduler runs only the route-carrier check (20 s after start, every
// 6 hours, and on every return to the foreground; at most once a day), and a
// server demand is recorded: a hard one blocks the app until the connection
// comes back, and starting the update does nothing.

#include <QMetaObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "updates/app_update.h"

namespace orlind::app {

class MessagingSession;
struct MessagingEvent;

enum class UpdateDemand { none, soft, hard };

class ServerUpdateDemandNotifier : public QObject {
  Q_OBJECT
  // 0 none, 1 soft, 2 hard.
  Q_PROPERTY(int demand READ demandValue NOTIFY demandChanged)
 public:
  ServerUpdateDemandNotifier(MessagingSession& session, AppUpdateNotifier& updates,
                             QObject* parent = nullptr);
  ~ServerUpdateDemandNotifier() override;

  UpdateDemand demand() const { return _demand; }
  int demandValue() const { return static_cast<int>(_demand); }
  // Starts the platform's own update path; false when this build has none.
  Q_INVOKABLE bool startUpdate(const QString& trigger);

 signals:
  void demandChanged();

 private:
  void subscribe();
  void onEvent(const MessagingEvent& e);
  void setDemand(UpdateDemand d);

  MessagingSession& _session;
  AppUpdateNotifier& _updates;
  UpdateDemand _demand = UpdateDemand::none;
  QMetaObject::Connection _subscription;
};

class AppUpdateScheduler : public QObject {
  Q_OBJECT
 public:
  static constexpr int kFirstCheckMs = 20'000;
  static constexpr int kFirstInstallMs = 60'000;
  static constexpr int kEveryMs = 21'600'000;
  static constexpr qint64 kHideGapMs = 30LL * 60 * 1000;

  AppUpdateScheduler(AppUpdateNotifier& updates, ServerUpdateDemandNotifier& demand,
                     std::shared_ptr<SimulationClock> clock, QObject* parent = nullptr);
  ~AppUpdateScheduler() override;

  // The app's lifecycle moments.
  void resumed();
  void hidden();

 private:
  void every();
  void later(int ms, std::function<void()> fn);

  AppUpdateNotifier& _updates;
  std::shared_ptr<SimulationClock> _clock;
  std::vector<SimulationClock::TimerId> _timers;
  std::optional<qint64> _lastHideRunMs;
};

// This build's answers: updates in place only for a phone package outside the
// store with a signing key; the route-carrier check where they are not.
bool appUpdateSupported(bool android, bool store, const QString& key);
bool routeCarrierCheck(bool supported, const QString& key);

// The core's fetch of the manifest: the open messenger's when the session is
// the core-backed one (the bases are then the messenger's own), else the
// messenger-less fetch over the bases. Errors (the core not loaded) are passed on.
ManifestThrough coreReleaseFetch(MessagingSession& session, QObject* context);

extern const Provider<AppUpdateNotifier> appUpdateProvider;
extern const Provider<ServerUpdateDemandNotifier> serverUpdateDemandProvider;
extern const Provider<AppUpdateScheduler> appUpdateSchedulerProvider;

}  // namespace orlind::app
