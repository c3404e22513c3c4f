/*
 * Turns the build setting, the person's choice and the platform's answer into what the background
 * service should do, in pure functions that keep no state.
 */
#include "shell/background_mode.h"

namespace orlind::app {

AppDistribution appDistributionFrom(const QString& setting) {
  const QString s = setting.trimmed().toLower();
  if (s == QLatin1String("play")) return AppDistribution::play;
  if (s == QLatin1String("handover")) return AppDistribution::handover;
  return AppDistribution::site;
}

bool keepAliveAvailable(AppDistribution d) { return d != AppDistribution::play; }

std::optional<bool> backgroundModeEnabled(bool supported, std::optional<bool> setting,
                                          const std::optional<std::optional<BackgroundInfo>>& info) {
  if (!supported) return false;
  // An explicit choice is returned before `info` is looked at, so it overrides a platform
  // restriction and never waits.
  if (setting) return *setting;
  if (!info) return std::nullopt;
  if (!*info) return false;
  return !(*info)->restricted;
}

BackgroundServiceStep backgroundServiceStep(bool supported, bool keepAlive, std::optional<bool> enabled,
                                            bool signedIn) {
  // An undecided `enabled` gives nothing, not stop, so awaiting the answer leaves the service as
  // it is.
  if (!supported || !keepAlive || !enabled) return BackgroundServiceStep::nothing;
  return *enabled && signedIn ? BackgroundServiceStep::start : BackgroundServiceStep::stop;
}

}  // namespace orlind::app
