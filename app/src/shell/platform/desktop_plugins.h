#pragma once

#include "shell/platform/platform_plugin.h"

namespace orlind::app {

class ProviderScope;

// Package information: "name", "version", "build".
class PackageInfoPlugin final : public PlatformPlugin {
 public:
  QString registrationName() const override { return "package_info"; }
  QString facility() const override { return "package information"; }
  bool isAvailable() const override { return true; }
  PluginResult call(const QString& method, const QVariantMap& args) override;
};

// Text on the system clipboard: "getText", "setText" {text}.
class PasteboardPlugin final : public PlatformPlugin {
 public:
  QString registrationName() const override { return "pasteboard"; }
  QString facility() const override { return "pasteboard"; }
  bool isAvailable() const override { return true; }
  PluginResult call(const QString& method, const QVariantMap& args) override;
};

// Opens a web, mail or phone link in the desktop's handler: "launch" {url}.
class UrlLauncherPlugin final : public PlatformPlugin {
 public:
  QString registrationName() const override { return "url_launcher"; }
  QString facility() const override { return "URL launching"; }
  bool isAvailable() const override { return true; }
  PluginResult call(const QString& method, const QVariantMap& args) override;
  static bool isLaunchable(const QUrl& url);
};

// Key-value preferences of the running profile, those of `scope`: "get"/"remove" {key},
// "set" {key, value}.
class PreferencesPlugin final : public PlatformPlugin {
 public:
  explicit PreferencesPlugin(ProviderScope& scope) : _scope(scope) {}
  QString registrationName() const override { return "preferences"; }
  QString facility() const override { return "key-value preferences"; }
  bool isAvailable() const override { return true; }
  PluginResult call(const QString& method, const QVariantMap& args) override;

 private:
  ProviderScope& _scope;
};

}  // namespace orlind::app
