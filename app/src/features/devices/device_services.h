#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "data/account/account.h"
#include "data/devices/device_providers.h"
#include "data/devices/link_api.h"

namespace orlind::app {

class AppRouter;

// What the devices and link screens use of the app, in one place; screens find
// it through their QML context, tests build one of their own.
class DeviceServices : public QObject {
  Q_OBJECT
 public:
  // Signs the linked account in; the answer is an error text, or none.
  using SignIn = std::function<void(const Account&, const QString& token,
                                    std::function<void(std::optional<QString>)>)>;
  DeviceServices(std::function<DevicesApi&()> devices, std::function<LinkApi&()> link,
                 SignIn signIn, std::shared_ptr<SimulationClock> clock,
                 std::function<void(const QString&)> go, std::function<bool()> canPop,
                 std::function<void()> pop, QObject* parent = nullptr);

  static DeviceServices* of(QObject* object);

  DevicesApi& devices() const { return _devices(); }
  LinkApi& link() const { return _link(); }
  const SignIn& signIn() const { return _signIn; }
  SimulationClock& clock() const { return *_clock; }
  void go(const QString& location) const { if (_go) _go(location); }
  bool canPop() const { return _canPop && _canPop(); }
  void pop() const { if (_pop) _pop(); }
  // Where the link and scan screens write their diagnostics.
  std::function<void(const QString&)> log;

 signals:
  // The history transfer should be read afresh (a link with history began).
  void historyInvalidated();

 private:
  std::function<DevicesApi&()> _devices;
  std::function<LinkApi&()> _link;
  SignIn _signIn;
  std::shared_ptr<SimulationClock> _clock;
  std::function<void(const QString&)> _go;
  std::function<bool()> _canPop;
  std::function<void()> _pop;
};

extern const Provider<DeviceServices> deviceServicesProvider;

}  // namespace orlind::app
