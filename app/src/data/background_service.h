#pragma once

// The app-wide holders of background mode: the platform's background service,
// its information and the service that follows sign-in, the mode and the language.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/background_mode.h"
#include "shell/state/provider.h"

namespace orlind::app {

class L10n;
class SettingsNotifier;

// The platform's background service, as an app-wide holder. On this desktop it
// wraps NoBackgroundPlatform.
class BackgroundPlatformHolder : public QObject {
  Q_OBJECT
 public:
  explicit BackgroundPlatformHolder(std::unique_ptr<BackgroundPlatform> platform, QObject* parent = nullptr)
      : QObject(parent), _platform(std::move(platform)) {}
  BackgroundPlatform& platform() const { return *_platform; }

 private:
  std::unique_ptr<BackgroundPlatform> _platform;
};

// The catalogue for texts outside any screen: the settings' language, else the
// platform's (deprecated codes replaced), else English.
std::shared_ptr<const L10n> backgroundL10n(const std::optional<QString>& languageCode,
                                           const QString& platformLanguage);
// That catalogue for the settings' language at the time it is called, with the system's
// language as the platform's; English once the settings are gone.
std::function<std::shared_ptr<const L10n>()> backgroundL10nOf(SettingsNotifier& settings);

// Starts and stops the platform's background service whenever sign-in, the
// background-mode choice or the language changes.
class BackgroundServiceHolder : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    BackgroundPlatform& platform;
    SettingsNotifier& settings;
    AppDistribution distribution = kAppDistribution;
    std::function<bool()> signedIn;
    std::function<void(const QString&)> log;
    QString platformLanguage;
  };
  explicit BackgroundServiceHolder(Parts parts, QObject* parent = nullptr);

  // Whether background mode is on; none until the platform's information arrived.
  std::optional<bool> enabled() const;
  // Re-runs the service's rules; the holder calls it on each change of its inputs.
  void run();

 private:
  void loadInfo();
  Parts _p;
  // Outer none: not loaded yet; inner none: the platform had no answer.
  std::optional<std::optional<BackgroundInfo>> _info;
  int _run = 0;
};

// Asks the platform to exempt the app from battery optimisation; a failure is
// logged as "background: battery request failed (...)" and otherwise ignored.
void askBatteryExemption(BackgroundPlatform& platform, const std::function<void(const QString&)>& log);

extern const Provider<BackgroundPlatformHolder> backgroundPlatformProvider;
extern const Provider<BackgroundServiceHolder> backgroundServiceProvider;

}  // namespace orlind::app
