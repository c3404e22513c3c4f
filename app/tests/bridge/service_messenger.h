#pragma once

// The test service as a child process with its pre-registered devices, and a
// messenger of the real core opened on it for one of them.

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "harness/service_process.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app::bridge::testing {

struct ServiceDevice {
  QString phone, userId, token;
  std::uint32_t deviceId = 0;
  QString address() const { return userId + QLatin1Char(' ') + QString::number(deviceId); }
};

// Spoken to by lines; every read is bounded.
class Service : public orlind::testing::ServiceProcess {
 public:
  explicit Service(const QStringList& phones)
      : ServiceProcess(QStringLiteral(ORLIND_E2E_SERVICE), phones),
        wsUrl(value("ws")),
        httpUrl(value("http")),
        signingKey(value("signing-key")) {
    for (const QStringList& words : startLines())
      if (words[0] == QLatin1String("device") && words.size() > 4)
        devices.push_back({words[1], words[2], words[4], words[3].toUInt()});
  }

  const QString wsUrl, httpUrl, signingKey;
  QList<ServiceDevice> devices;
};

// Opens `device`'s messenger with its data in `dataDir`, on the service's
// WebSocket address unless `serverUrl` names another; null (and a test
// failure) when the core refuses.
inline std::shared_ptr<Messenger> openMessenger(const Service& service, const ServiceDevice& device,
                                                const QString& dataDir,
                                                const QString& serverUrl = {}) {
  MessengerConfig c;
  c.dataDir = dataDir;
  c.serverUrl = serverUrl.isEmpty() ? service.wsUrl : serverUrl;
  c.userId = device.userId;
  c.deviceId = device.deviceId;
  c.deviceToken = device.token;
  c.storeKey = QByteArray(32, 0x42);
  c.phone = device.phone;
  c.signingKey = service.signingKey;
  c.appVersion = QStringLiteral("1.0.0+1");
  auto opened = Messenger::open(c);
  EXPECT_TRUE(opened.wait(30000));
  if (!opened.isDone()) return nullptr;
  EXPECT_TRUE(opened.result()->has_value()) << errorText(opened.result()->error()).toStdString();
  return opened.result()->has_value() ? **opened.result() : nullptr;
}

}  // namespace orlind::app::bridge::testing
