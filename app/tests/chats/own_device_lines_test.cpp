/*
 * Checks the model that gives each of the account's own devices a state, a name and a busy mark,
 * against a fake devices API. The fixture's factory hands the fake to the holder and keeps a raw
 * pointer, so a test can link devices, set their states and force a failure before it builds the
 * lines. A second fake holds confirm replies back, so the time between tap and answer can be
 * looked at.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "chat_test_support.h"
#include "data/devices/device_providers.h"
#include "features/chat_list/own_device_lines.h"

namespace orlind::app {
namespace {

const QString kQr = "orlind://link?id=abc&pk=AAAA";

class OwnDeviceLinesTest : public ::testing::Test {
 protected:
  OwnDeviceLinesTest()
      : holder([this] {
          auto api = std::make_unique<FakeDevicesApi>();
          fake = api.get();
          return api;
        }) {}
  qint64 link(const QString& name) {
    qint64 id = 0;
    // The reply writes to a local by reference, so it has to arrive before link returns; a failed
    // link yields 0.
    fake->approveLink(kQr, name, false, [&](DeviceResult<qint64> r) { id = r.value_or(0); });
    return id;
  }
  // Declared before holder: its nullptr initialiser then runs before the factory can store the
  // pointer, not after it.
  FakeDevicesApi* fake = nullptr;
  DevicesApiHolder holder;
};

TEST_F(OwnDeviceLinesTest, StatesConfirmUnlinkAndAFailureThatLeavesTheStateAsItWas) {
  const qint64 laptop = link("Laptop");
  const qint64 other = link("Other");
  const qint64 kept = link("Desk");
  ASSERT_GT(laptop, 0);
  fake->setOwnDeviceState(laptop, OwnDeviceState::unconfirmed);
  fake->setOwnDeviceState(other, OwnDeviceState::suspected);
  OwnDeviceLines lines(holder, nullptr);
  EXPECT_EQ(lines.stateOf(laptop), "unconfirmed");
  EXPECT_EQ(lines.stateOf(other), "suspected");
  EXPECT_EQ(lines.stateOf(kept), "trusted");
  EXPECT_EQ(lines.stateOf(1), "");  // this device has no line
  // The names the account lists, for notices that carry none.
  EXPECT_EQ(lines.names().of(laptop), "Laptop");
  EXPECT_EQ(lines.names().of(kept), "Desk");

  // Fails one call: the first confirm below is refused, the second goes through.
  fake->failNext = true;
  lines.confirm(laptop);
  EXPECT_EQ(lines.stateOf(laptop), "unconfirmed");  // reloaded: still unconfirmed
  EXPECT_TRUE(lines.busyList().isEmpty());          // and the buttons work again

  lines.confirm(laptop);
  EXPECT_EQ(lines.stateOf(laptop), "trusted");
  lines.unlink(other);
  EXPECT_EQ(lines.stateOf(other), "");  // gone: the notice shows the chip alone
}

// A second tap while an action runs does nothing.
class SlowDevices : public FakeDevicesApi {
 public:
  std::vector<std::function<void()>> pending;
  int confirms = 0;
  void confirmOwnDevice(qint64 id, DeviceReply<bool> done) override {
    ++confirms;
    // Copies id and done, since the call runs after this method has returned.
    pending.push_back([this, id, done] { FakeDevicesApi::confirmOwnDevice(id, done); });
  }
};

TEST(OwnDeviceLinesBusy, ASecondTapWhileBusyIsIgnored) {
  SlowDevices* slow = nullptr;
  DevicesApiHolder holder([&] {
    auto api = std::make_unique<SlowDevices>();
    slow = api.get();
    return api;
  });
  OwnDeviceLines lines(holder, nullptr);
  lines.confirm(7);
  lines.confirm(7);
  EXPECT_EQ(slow->confirms, 1);
  EXPECT_EQ(lines.busyList(), QList<int>{7});
  slow->pending.front()();
  EXPECT_TRUE(lines.busyList().isEmpty());
}

}  // namespace
}  // namespace orlind::app
