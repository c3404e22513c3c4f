/*
 * Finds plug-ins by registration name with a linear scan, and turns whatever a plug-in throws into
 * a failed PluginResult, so callers meet one kind of error.
 */
#include "shell/platform/platform_plugin.h"

namespace orlind::app {

void PluginRegistry::registerPlugin(std::shared_ptr<PlatformPlugin> plugin) {
  if (!plugin) return;
  for (auto& p : _plugins) {
    if (p->registrationName() == plugin->registrationName()) {
      // The newcomer takes the old slot, so the order holds: after A and B, a new A still comes
      // first.
      p = std::move(plugin);
      return;
    }
  }
  _plugins.push_back(std::move(plugin));
}

// The pointer is borrowed: replacing the plug-in drops the registry's share in it.
PlatformPlugin* PluginRegistry::plugin(const QString& name) const {
  for (const auto& p : _plugins) {
    if (p->registrationName() == name) return p.get();
  }
  return nullptr;
}

PluginResult PluginRegistry::call(const QString& name, const QString& method,
                                  const QVariantMap& args) {
  PlatformPlugin* p = plugin(name);
  if (!p) return PluginResult::failure("not available");
  try {
    return p->call(method, args);
  } catch (const std::exception& e) {
    return PluginResult::failure(QString::fromUtf8(e.what()));
  } catch (...) {
    return PluginResult::failure("unknown error");
  }
}

PluginRegistry& PluginRegistry::instance() {
  static PluginRegistry registry;
  return registry;
}

}  // namespace orlind::app
