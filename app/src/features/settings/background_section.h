#pragma once

// The hub's second notifications section, where a platform can keep the messenger running
// while the app is not in front: the background-mode switch, the battery row while the mode
// is on, and the preview switch. It is offered only where background running is supported
// and keep-alive is allowed for the distribution; this desktop has neither.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <memory>
#include <optional>

#include "shell/background_mode.h"
#include "shell/platform_facts.h"
#include "shell/state/provider.h"

namespace orlind::app {

class BackgroundPlatformHolder;
class MessageNotifier;
class SettingsNotifier;
class SharedPreferences;

class BackgroundSectionController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool offered READ offered NOTIFY changed)
  Q_PROPERTY(bool modeOn READ modeOn NOTIFY changed)
  // While the mode is on and the platform told about the battery: whether it has to be allowed.
  Q_PROPERTY(bool batteryKnown READ batteryKnown NOTIFY changed)
  Q_PROPERTY(bool batteryAllowed READ batteryAllowed NOTIFY changed)
 public:
  explicit BackgroundSectionController(QObject* parent = nullptr);
  BackgroundSectionController(ProviderScope& scope, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  bool offered() const;
  bool modeOn() const;
  bool batteryKnown() const { return modeOn() && _info && *_info; }
  bool batteryAllowed() const { return batteryKnown() && (**_info).batteryExempt; }
  // The distribution this section judges keep-alive by (the build's unless set).
  void setDistribution(AppDistribution d) { _distribution = d; }

  // Stores the mode; turning it on asks for notifications once (when never asked), then for
  // the battery exemption when battery use is not allowed yet.
  Q_INVOKABLE void toggle(bool on);
  Q_INVOKABLE void askBattery();
  // Reads the platform's information again (the app came back to the front: a permission
  // granted in the system settings shows at once).
  Q_INVOKABLE void reloadInfo();

 signals:
  void changed();

 private:
  void attach(ProviderScope& scope);
  BackgroundPlatform* platform() const;
  ProviderScope* _scope = nullptr;
  BackgroundPlatformHolder* _platform = nullptr;
  SettingsNotifier* _settings = nullptr;
  MessageNotifier* _notifier = nullptr;
  std::shared_ptr<SharedPreferences> _prefs;
  AppDistribution _distribution = kAppDistribution;
  // Outer none: not read yet; inner none: the platform had no answer.
  std::optional<std::optional<BackgroundInfo>> _info;
};

}  // namespace orlind::app
