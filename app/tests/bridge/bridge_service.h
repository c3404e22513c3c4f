#pragma once

// The test service as a child process for the bridge's end-to-end programs, and an
// account's messenger opened on it through the generated API: the registered devices the
// service prints at start, the events each messenger posts, and bounded waits on them.

#include <QDeadlineTimer>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>

#include "bridge_test_support.h"
#include "harness/service_process.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app::bridge::testing {

using orlind::testing::ServiceDevice;

using BridgeService = orlind::testing::AccountsService;

struct Account {
  ServiceDevice device;
  QTemporaryDir dir;
  std::shared_ptr<Messenger> messenger;
  std::shared_ptr<EventStream<MessengerEvent>> events;
  QList<MessengerEvent> seen;
  bool offThread = false;

  // Waits until `holds` is true, asking again after each event of this messenger.
  bool settles(const std::function<bool()>& holds) {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
      const auto before = seen.size();
      if (holds()) return true;
      waitFor([&] { return seen.size() > before; },
              std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
    }
    return holds();
  }
  bool saw(const std::function<bool(const MessengerEvent&)>& match) {
    return settles([&] { return std::any_of(seen.begin(), seen.end(), match); });
  }
  // The live state, asked again after every event: the stream is subscribed after the
  // open, so it can miss an early connection event.
  bool online() {
    return settles([&] {
      const auto now = messenger->isConnected();
      return now && *now;
    });
  }
};

// The messenger of `device` on `service`, its store in `dataDir`.
inline MessengerConfig messengerConfig(const ServiceDevice& device, const QString& dataDir,
                                       const BridgeService& service) {
  MessengerConfig c;
  c.dataDir = dataDir;
  c.serverUrl = service.httpUrl;
  c.userId = device.userId;
  c.deviceId = device.deviceId;
  c.deviceToken = device.token;
  c.storeKey = QByteArray(32, 0x42);
  c.phone = device.phone;
  c.signingKey = service.signingKey;
  c.appVersion = QStringLiteral("1.0.0+1");
  return c;
}

// Opens `device`'s messenger with its store in `dataDir`; null, with the core's reason in
// `failure`, when it is refused or does not answer in time.
inline std::shared_ptr<Messenger> openMessenger(const BridgeService& service, const ServiceDevice& device,
                                                const QString& dataDir, QString* failure = nullptr) {
  auto opened = Messenger::open(messengerConfig(device, dataDir, service));
  QString why;
  if (!opened.wait(60000)) why = QStringLiteral("no answer in time");
  else if (!opened.result()->has_value()) why = errorText(opened.result()->error());
  else if (!**opened.result()) why = QStringLiteral("no messenger");
  if (failure) *failure = why;
  return why.isEmpty() ? **opened.result() : nullptr;
}

// Opens `a`'s messenger on `service` and records its events on the UI thread.
inline QString openAccount(Account& a, const BridgeService& service, QObject* context) {
  QString failure;
  a.messenger = openMessenger(service, a.device, a.dir.path(), &failure);
  if (!a.messenger) return failure;
  a.events = a.messenger->events();
  a.events->listen(context, [&a](const MessengerEvent& e) {
    a.offThread |= QThread::currentThread() != qApp->thread();
    a.seen << e;
  });
  return {};
}

inline void closeAccount(Account& a) {
  if (a.events) a.events->cancel();
  a.messenger.reset();
}

}  // namespace orlind::app::bridge::testing
