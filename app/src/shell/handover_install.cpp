/*
 * Decides when the hand-over step may run and what one run does. HandoverInstall triggers the step
 * from a timer and whenever the application becomes active, one run at a time; handoverInstallStep
 * then either opens the new edition or tries the update. Two preferences limit repeats: the
 * installation last opened and the time of the last update attempt.
 */
#include "shell/handover_install.h"

#include <QGuiApplication>

#include "shell/handover.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"

namespace orlind::app {

namespace {
constexpr auto kLaunchedFor = "handover_launched_for";
constexpr auto kAutoAt = "handover_auto_at";
}  // namespace

void handoverInstallStep(HandoverPlatform& platform, SharedPreferences& prefs, qint64 nowMs,
                         const HandoverUpdater& updater, const std::function<void(const QString&)>& log) {
  const auto fail = [&](const QString& why) { log(QStringLiteral("handover: install step failed (") + why + u')'); };
  const auto state = platform.sourceState();
  if (!state) return fail(state.error());
  if (state->state != QLatin1String("active")) return;
  if (state->newInstalled) {
    // An installation is known by its time, so one with a new time is opened again.
    if (prefs.getInt(kLaunchedFor) == std::optional<qint64>(state->newInstalledAt)) return;
    // Written before the launch, so the same installation is not opened again whatever the launch
    // answers.
    prefs.setInt(kLaunchedFor, state->newInstalledAt);
    log(QStringLiteral("handover: app.orlind is installed, opening it"));
    (void)platform.launchNew();  // its answer is not used
    return;
  }
  if (const auto last = prefs.getInt(kAutoAt)) {
    // With a last attempt at 1,000,000, a run at 22,599,999 gives 21,599,999 and stops; one
    // millisecond later it goes on.
    const qint64 since = nowMs - *last;
    // A time in the future (the clock moved back) does not hold the attempt back.
    if (since >= 0 && since < kHandoverRetryMs) return;
  }
  // The attempt counts from here, so a check that finds nothing or a failed download also waits
  // out the interval.
  prefs.setInt(kAutoAt, nowMs);
  if (!updater.check || !updater.check()) return;
  if (updater.download) updater.download();
  // download returns nothing, so ready decides whether there is a package to install.
  if (updater.ready && updater.ready() && updater.install) updater.install();
}

bool handoverInstallActive(AppDistribution distribution, bool android, bool updatesSupported) {
  return distribution == AppDistribution::handover && android && updatesSupported;
}

HandoverInstall::HandoverInstall(bool active, Step step, QObject* parent)
    : QObject(parent), _step(std::move(step)), _active(active) {
  if (!_active) return;
  _first.setSingleShot(true);
  _first.setInterval(3000);
  connect(&_first, &QTimer::timeout, this, &HandoverInstall::trigger);
  _first.start();
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) trigger();
    });
  }
}

void HandoverInstall::trigger() {
  if (!_active || _running || !_step) return;
  // Set before the call because the step may finish before it returns. The step has to call done
  // on every path, or later triggers are dropped, and not after this object is gone, as the
  // callback holds a plain pointer to it.
  _running = true;
  _step([this] { _running = false; });
}

const Provider<HandoverInstall> handoverInstallProvider{"handoverInstallProvider", [](ProviderScope&) {
  // No in-app update on this build, and it is no hand-over build: nothing runs.
  return std::make_unique<HandoverInstall>(handoverInstallActive(kAppDistribution, kIsAndroid, false),
                                           HandoverInstall::Step{});
}};

}  // namespace orlind::app
