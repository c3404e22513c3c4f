/*
 * Turns the update notifier's state into what a blocking screen shows, computed on each read and
 * announced through one `changed` signal. `attach` supplies the notifier and the fallback start,
 * and `press` picks between them by `_supported`.
 */
#include "updates/update_required.h"

#include "shell/state/scope_of.h"
#include "updates/update_service.h"

namespace orlind::app {

void UpdateRequiredModel::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  AppUpdateNotifier* updates = madeHolder(scope, appUpdateProvider);
  if (!updates) return;
  QPointer<ServerUpdateDemandNotifier> demand = madeHolder(scope, serverUpdateDemandProvider);
  attach(updates, updates->supported(), [demand] {
    if (demand) demand->startUpdate(QStringLiteral("button"));
  });
}

void UpdateRequiredModel::attach(AppUpdateNotifier* notifier, bool supported, std::function<void()> startUpdate) {
  // Without this, attaching the same notifier again would emit `changed` twice for each update.
  if (_notifier) disconnect(_notifier, nullptr, this, nullptr);
  _notifier = notifier;
  _supported = supported;
  _startUpdate = std::move(startUpdate);
  if (notifier) connect(notifier, &AppUpdateNotifier::changed, this, &UpdateRequiredModel::changed);
  emit changed();
}

QString UpdateRequiredModel::failureKey() const { return updateFailureKey(state()); }

bool UpdateRequiredModel::showProgress() const {
  const UpdatePhase p = state().phase;
  if (p == UpdatePhase::downloading || p == UpdatePhase::checking) return true;
  return _pressed && !_supported && failureKey().isEmpty();
}

double UpdateRequiredModel::progress() const {
  const AppUpdateState s = state();
  if (s.phase != UpdatePhase::downloading) return -1;
  if (!s.manifest || s.manifest->size <= 0) return 0;
  // 512 received of 2048 gives 0.25; the casts keep integer division from yielding 0.
  return static_cast<double>(s.received) / static_cast<double>(s.manifest->size);
}

void UpdateRequiredModel::press() {
  // A visible bar swallows further presses, so a running check or download is not started twice.
  if (showProgress()) return;
  _pressed = true;
  emit changed();
  if (_supported && _notifier) {
    _notifier->install(false, [](bool) {});
  } else if (_startUpdate) {
    _startUpdate();
  }
}

}  // namespace orlind::app
