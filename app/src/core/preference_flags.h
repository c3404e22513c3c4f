#pragma once

// Plain on/off choices of the app kept in one preference each: the developer
// mode ("developer_mode") and the connection-check help ("net_probe_enabled").
// Both are off until the person turns them on.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "core/state/provider.h"

namespace orlind::app {

class SharedPreferences;

class PreferenceFlag : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool value READ value NOTIFY valueChanged)
 public:
  PreferenceFlag(std::shared_ptr<SharedPreferences> prefs, QString key, QObject* parent = nullptr);
  bool value() const { return _value; }
  // Stores the value as given (false is kept, not removed) and tells the readers.
  Q_INVOKABLE void set(bool on);
 signals:
  void valueChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  QString _key;
  bool _value = false;
};

extern const Provider<PreferenceFlag> developerModeProvider;
extern const Provider<PreferenceFlag> netProbeEnabledProvider;

}  // namespace orlind::app
