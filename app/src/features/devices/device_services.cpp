/*
 * Gathers the device and link APIs, sign-in, clock and navigation behind one object made of
 * callables. The provider reads the app's own objects and wraps them in lambdas, while a screen
 * reaches the shared instance through its QML scope. A controller can therefore run against any
 * set of callables passed to the constructor.
 */
#include "features/devices/device_services.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "shell/startup_log.h"
#include "shell/state/scope_of.h"
#include "data/account/account_notifier.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"
#include "data/router.h"
#include "features/devices/devices_page_controller.h"
#include "features/devices/link_page_controller.h"
#include "features/devices/qr_image.h"
#include "features/devices/scan_link_controller.h"

namespace orlind::app {

DeviceServices::DeviceServices(std::function<DevicesApi&()> devices, std::function<LinkApi&()> link,
                               SignIn signIn, std::shared_ptr<SimulationClock> clock,
                               std::function<void(const QString&)> go,
                               std::function<bool()> canPop, std::function<void()> pop,
                               QObject* parent)
    : QObject(parent),
      log([](const QString& line) { startupLog(line); }),
      _devices(std::move(devices)),
      _link(std::move(link)),
      _signIn(std::move(signIn)),
      _clock(std::move(clock)),
      _go(std::move(go)),
      _canPop(std::move(canPop)),
      _pop(std::move(pop)) {}

DeviceServices* DeviceServices::of(QObject* object) {
  // The screen controllers test this result for null before they attach, and stay idle without
  // services.
  return holderOf(object, deviceServicesProvider);
}

const Provider<DeviceServices> deviceServicesProvider{
    "deviceServicesProvider", [](ProviderScope& s) {
      // The lambdas below capture these four by reference, so what the references name must
      // outlive the services.
      auto& devices = s.read(devicesApiProvider);
      auto& link = s.read(linkApiProvider);
      auto& account = s.read(accountProvider);
      auto& router = s.read(routerProvider);
      // The clock is held by shared ownership instead, so it lives at least as long as the
      // services do.
      auto clock = s.read(messagingClockProvider).shared();
      // The APIs are asked for at each use and not stored. Going back needs more than one stack
      // entry: with one, canPop is false and the scan screen goes to a fixed location.
      return std::make_unique<DeviceServices>(
          [&devices]() -> DevicesApi& { return devices.api(); },
          [&link]() -> LinkApi& { return link.api(); },
          [&account](const Account& a, const QString& token,
                     std::function<void(std::optional<QString>)> done) {
            account.signIn(a, token, [done](SecureResult<void> r) {
              // Success becomes an empty optional, because the receiver takes any value as an
              // error text.
              done(r ? std::nullopt : std::optional<QString>(r.error().message));
            });
          },
          clock, [&router](const QString& l) { router.go(l); },
          [&router] { return router.stack().size() > 1; }, [&router] { router.pop(); });
    }};

}  // namespace orlind::app
