/*
 * Carries out the desktop side of four plugins: package details, clipboard text, link launching
 * and preferences. Each call chooses its work by method name and reports a refusal or an unknown
 * name as a failure with a short text.
 */
#include "shell/platform/desktop_plugins.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "orlind_app_version.h"

namespace orlind::app {

PluginResult PackageInfoPlugin::call(const QString& method, const QVariantMap&) {
  if (method != "getAll") return PluginResult::failure("unknown method");
  return PluginResult::success(QVariantMap{
      {"name", QStringLiteral("Orlind")},
      {"version", QStringLiteral(ORLIND_APP_VERSION)},
      {"build", QStringLiteral(ORLIND_APP_BUILD)},
  });
}

PluginResult PasteboardPlugin::call(const QString& method, const QVariantMap& args) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Checked before the method name, so without a clipboard even an unknown method is answered "not
  // available".
  if (!clipboard) return PluginResult::failure("not available");
  if (method == "getText") return PluginResult::success(clipboard->text());
  if (method == "setText") {
    // A missing "text" argument reads as an empty string, so the clipboard's text is replaced by
    // an empty one.
    clipboard->setText(args.value("text").toString());
    return PluginResult::success();
  }
  return PluginResult::failure("unknown method");
}

bool UrlLauncherPlugin::isLaunchable(const QUrl& url) {
  // Links come from messages: only hand the desktop schemes that open a
  // viewer, never local files or arbitrary registered handlers.
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  // A web link needs a host, so "https:/page" is refused; mail and phone links have none to ask
  // for.
  if (scheme == "http" || scheme == "https") return !url.host().isEmpty();
  return scheme == "mailto" || scheme == "tel";
}

PluginResult UrlLauncherPlugin::call(const QString& method, const QVariantMap& args) {
  if (method != "launch") return PluginResult::failure("unknown method");
  // Strict mode makes a malformed link invalid instead of repairing it, and isLaunchable then
  // refuses it. A missing "url" ends the same way.
  const QUrl url(args.value("url").toString(), QUrl::StrictMode);
  if (!isLaunchable(url)) return PluginResult::failure("unsupported link");
  // Success means the desktop accepted the request, not that the page or mail window opened.
  if (!QDesktopServices::openUrl(url)) return PluginResult::failure("no handler");
  return PluginResult::success();
}

PluginResult PreferencesPlugin::call(const QString& method, const QVariantMap& args) {
  const auto prefs = preferencesOf(_scope);
  const QString key = args.value("key").toString();
  // All the methods need a key, so this comes first; an unknown method without one is answered
  // "missing key".
  if (key.isEmpty()) return PluginResult::failure("missing key");
  if (method == "get") {
    const auto v = prefs->getString(key);
    // An unset key is a success with an invalid QVariant, which keeps it apart from a stored empty
    // string.
    return PluginResult::success(v ? QVariant(*v) : QVariant());
  }
  if (method == "set") {
    // Values are stored as text, so 42 becomes "42". A missing value stores an empty string and
    // does not remove the key.
    prefs->setString(key, args.value("value").toString());
    return PluginResult::success();
  }
  if (method == "remove") {
    prefs->remove(key);
    return PluginResult::success();
  }
  return PluginResult::failure("unknown method");
}

}  // namespace orlind::app
