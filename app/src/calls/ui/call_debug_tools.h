#pragma once

// The call debugging tools of the settings: shown while any of the three call debug switches
// is on. A long press on the settings' self-test tile turns them on, or all three off.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

#include "shell/state/provider.h"

namespace orlind::app {
class SharedPreferences;
}

namespace orlind::app::calls {

bool callDebugToolsVisible(const std::shared_ptr<SharedPreferences>& prefs);
// Any switch on: all three off. None on: the tools' own switch on.
void toggleCallDebugTools(const std::shared_ptr<SharedPreferences>& prefs);

class CallDebugTools : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
  Q_PROPERTY(bool relayOnly READ relayOnly WRITE setRelayOnly NOTIFY relayOnlyChanged)
  Q_PROPERTY(bool relayTcp READ relayTcp WRITE setRelayTcp NOTIFY relayTcpChanged)
 public:
  explicit CallDebugTools(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);
  bool visible() const { return callDebugToolsVisible(_prefs); }
  Q_INVOKABLE void toggle();
  // The settings' switches of calls through the relay alone, and over TCP alone.
  bool relayOnly() const;
  void setRelayOnly(bool on);
  bool relayTcp() const;
  void setRelayTcp(bool on);

 signals:
  void visibleChanged();
  void relayOnlyChanged();
  void relayTcpChanged();

 private:
  // Runs a change of the switches, then tells each property that it changed.
  void change(const std::function<void()>& write);

  std::shared_ptr<SharedPreferences> _prefs;
};

// The tools on the app's preferences, for the settings' self-test tile and debugging tiles.
extern const Provider<CallDebugTools> callDebugToolsProvider;

}  // namespace orlind::app::calls
