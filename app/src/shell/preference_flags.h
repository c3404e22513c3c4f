#pragma once

// Plain on/off choices of the app kept in one preference each, as true or absent:
// the developer mode ("developer_mode") and the connection-check help
// ("net_probe_enabled"). Both are off until the person turns them on.

#include "shell/settings.h"
#include "shell/state/provider.h"

namespace orlind::app {

extern const Provider<PendingFlagNotifier> developerModeProvider;
extern const Provider<PendingFlagNotifier> netProbeEnabledProvider;

}  // namespace orlind::app
