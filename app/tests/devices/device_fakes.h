/*
 * Rig owns the fake apis and a manual clock and builds DeviceServices over them, with sign-ins,
 * navigation and pops recorded in its fields. The fakes store a request beside its reply callback,
 * and the test completes it later through answer(), pending or revokePending. The services call
 * back into the Rig through captured pointers, so the Rig must outlive them.
 */
#pragma once

// Test doubles of the link and devices apis that the screens use: each call
// waits until the test answers it.

#include <QDateTime>
#include <memory>
#include <vector>

#include "shell/simulation_clock.h"
#include "data/devices/devices_api.h"
#include "data/devices/link_api.h"
#include "features/devices/device_services.h"

namespace orlind::app::testing {

class TestSession : public LinkSession {
 public:
  TestSession(QString qr, QDateTime expires) : qr(std::move(qr)), expires(std::move(expires)) {}
  QString qrText() const override { return qr; }
  QDateTime expiresAt() const override { return expires; }
  void waitForApproval(DeviceReply<LinkedCredentials> done) override { waiter = std::move(done); }
  void cancel() override {
    ++cancels;
    // Empties the waiter before calling it, so the reply runs once at most and a second cancel()
    // only raises the count.
    if (waiter) std::exchange(waiter, {})(std::unexpected(DeviceApiError{DeviceApiErrorKind::expired, {}}));
  }
  QString qr;
  QDateTime expires;
  DeviceReply<LinkedCredentials> waiter;
  int cancels = 0;
};

class TestLinkApi : public LinkApi {
 public:
  using Reply = std::function<void(std::expected<std::shared_ptr<LinkSession>, LinkStartError>)>;
  void start(Reply done) override { starts.push_back(std::move(done)); }
  std::shared_ptr<TestSession> answer(size_t i, QDateTime expires) {
    auto s = std::make_shared<TestSession>("orlind://link?id=s" + QString::number(i) + "&pk=k",
                                           expires);
    sessions.push_back(s);
    starts.at(i)(std::shared_ptr<LinkSession>(s));
    return s;
  }
  std::vector<Reply> starts;
  std::vector<std::shared_ptr<TestSession>> sessions;
};

class TestDevicesApi : public FakeDevicesApi {
 public:
  void approveLink(const QString& code, const QString& name, bool history,
                   DeviceReply<qint64> done) override {
    approvals.push_back({code, name, history});
    pending = std::move(done);
  }
  void revoke(qint64 id, DeviceReply<DeviceDone> done) override {
    revokes.push_back(id);
    revokePending = std::move(done);
  }
  // Answers at once, with listError taking precedence over devices, so both must be set before the
  // screen asks.
  void list(DeviceReply<QList<DeviceInfo>> done) override {
    if (listError) {
      done(std::unexpected(*listError));
      return;
    }
    done(devices);
  }
  std::vector<Approval> approvals;
  DeviceReply<qint64> pending;
  std::vector<qint64> revokes;
  DeviceReply<DeviceDone> revokePending;
  QList<DeviceInfo> devices;
  std::optional<DeviceApiError> listError;
};

struct Rig {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  TestLinkApi link;
  TestDevicesApi devices;
  std::vector<std::pair<Account, QString>> signIns;
  std::function<void(std::function<void(std::optional<QString>)>)> signInAnswer =
      [](auto done) { done(std::nullopt); };
  QStringList log, went;
  int pops = 0;
  bool canPop = true;
  // Each call builds new services over the same fakes, so requests recorded through earlier ones
  // stay in the lists.
  std::unique_ptr<DeviceServices> makeServices() {
    auto s = std::make_unique<DeviceServices>(
        [this]() -> DevicesApi& { return devices; }, [this]() -> LinkApi& { return link; },
        [this](const Account& a, const QString& t, auto done) {
          signIns.emplace_back(a, t);
          signInAnswer(done);
        },
        clock, [this](const QString& l) { went << l; }, [this] { return canPop; },
        [this] { ++pops; });
    s->log = [this](const QString& l) { log << l; };
    return s;
  }
  std::unique_ptr<DeviceServices> services = makeServices();
  // Relative to the manual clock, so the remaining time stays put until the test advances it.
  QDateTime in(int ms) const { return clock->now().addMSecs(ms); }
};

}  // namespace orlind::app::testing
