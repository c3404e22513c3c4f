#pragma once

#include "shell/platform/platform_plugin.h"

namespace orlind::app {
class ProviderScope;
}

namespace orlind::host {

// Registers the platform plug-ins, one registrar each, in a fixed order.
// Facilities this desktop build has no counterpart for are registered as
// unavailable: their calls fail softly and the App goes on. The preferences are those
// of `scope`.
void registerGeneratedPlugins(app::PluginRegistry& registry, app::ProviderScope& scope);

}  // namespace orlind::host
