#pragma once

// Whether the app's animations play: the appearance switch is on, simple mode
// is off, and the platform does not ask for less motion (this toolkit has no
// such setting here, so it never asks). Every animated effect asks `on`.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "shell/state/provider.h"

namespace orlind::app {

class AppearanceNotifier;
class SettingsNotifier;

class MotionNotifier : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool on READ on NOTIFY changed)
 public:
  MotionNotifier(AppearanceNotifier& appearance, SettingsNotifier& settings, QObject* parent = nullptr);
  bool on() const { return _on; }
  // For a platform that reports its reduce-motion setting.
  void setPlatformReducesMotion(bool reduce);

 signals:
  void changed();

 private:
  void update();
  AppearanceNotifier& _appearance;
  SettingsNotifier& _settings;
  bool _reduce = false;
  bool _on = true;
};

extern const Provider<MotionNotifier> motionEnabledProvider;

}  // namespace orlind::app
