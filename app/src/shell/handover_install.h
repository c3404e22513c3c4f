#pragma once

// The hand-over install: a hand-over build on a phone that can update itself opens the
// newly installed edition once per installation, and while that edition is missing
// fetches and installs the update that carries it, at most every 6 hours. This desktop
// build is a site build: the provider does nothing here.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "shell/platform_facts.h"
#include "shell/state/provider.h"

namespace orlind::app {

class HandoverPlatform;
class SharedPreferences;

inline constexpr qint64 kHandoverRetryMs = 21'600'000;  // 6 hours

// The app update as the step uses it.
struct HandoverUpdater {
  std::function<bool()> check;     // true when an update is available
  std::function<void()> download;  // to the end, ready or failed
  std::function<bool()> ready;     // the package is downloaded and verified
  std::function<void()> install;
};

// One step; every failure is logged as "handover: install step failed (...)" and ends it.
void handoverInstallStep(HandoverPlatform& platform, SharedPreferences& prefs, qint64 nowMs,
                         const HandoverUpdater& updater, const std::function<void(const QString&)>& log);

// Whether the step runs at all: a hand-over build on a phone whose updates are supported.
bool handoverInstallActive(AppDistribution distribution, bool android, bool updatesSupported);

// Runs the step 3 seconds after it starts and whenever the app comes back to the front;
// a trigger during a running step is dropped.
class HandoverInstall : public QObject {
  Q_OBJECT
 public:
  using Step = std::function<void(std::function<void()> done)>;
  HandoverInstall(bool active, Step step, QObject* parent = nullptr);
  void resumed() { trigger(); }
  bool running() const { return _running; }

 private:
  void trigger();
  Step _step;
  QTimer _first;
  bool _active;
  bool _running = false;
};

extern const Provider<HandoverInstall> handoverInstallProvider;

}  // namespace orlind::app
