// Which own devices may speak for the account: only those the signed own-device list binds,
// each recognised by its device id and identity key together.
#include <gtest/gtest.h>

#include "devices/support.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/user_cache.h"

namespace orlind::messenger::devices {
namespace {

using testing::DeviceWorld;
using testing::Peer;

std::vector<std::uint8_t> curve(const Peer& p) {
  const auto& k = p.crypto.curve25519_key().bytes;
  return {k.begin(), k.end()};
}
// This is the key the signed list binds, while a sender is presented to the check by its
// Curve25519 key.
std::vector<std::uint8_t> ed(const Peer& p) {
  const auto& k = p.crypto.ed25519_key().bytes;
  return {k.begin(), k.end()};
}

class OwnSenderTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service lists devices 2 and 3; the signed list binds only 2: device 3 was added
    // to the account without any bound device approving it.
    auto record = UserRecord::fresh("@me");
    // Both devices get full keys and both flags, so the record treats them alike and only the
    // signed list tells them apart.
    for (const Peer* p : {&two, &three}) {
      DeviceRecord d;
      d.device_id = p->id();
      d.curve25519 = curve(*p);
      d.ed25519 = ed(*p);
      d.settled = d.announced = true;
      record.devices.push_back(std::move(d));
    }
    // The list is saved with neither a serial nor a signature, so the decisions below rest on its
    // bindings alone.
    v1::OwnDevices list;
    list.set_format(1);
    for (const Peer* p : {&two}) {
      auto* d = list.add_devices();
      d->set_device_id(p->id());
      const auto k = ed(*p);
      d->set_ed25519(std::string(k.begin(), k.end()));
    }
    auto db = w.shared->db();
    ASSERT_TRUE(write_user(*db, record));
    ASSERT_TRUE(own_devices::save(*db, list));
  }

  DeviceWorld w;
  Peer two = Peer::make("@me", 2), three = Peer::make("@me", 3);
};

TEST_F(OwnSenderTrust, OnlyABoundDeviceWithItsOwnIdentityKeyIsTrusted) {
  // The list counts only while this gate is set; without it the refusals below would turn into
  // acceptances, as the next test shows for device 3.
  w.shared->own_devices_gate.store(true);
  // The two crossed cases matter most: id 2 with the key of device 3, and id 3 with the key of
  // device 2. A check that looked at the id alone, or at the key alone, would accept one of them.
  struct Case {
    const char* what;
    std::uint32_t device;
    std::vector<std::uint8_t> identity;
    bool trusted;
  } cases[] = {
      {"bound device", 2, curve(two), true},
      {"device the list does not bind", 3, curve(three), false},
      {"bound device id with another device's identity", 2, curve(three), false},
      {"unbound device presenting a bound identity", 3, curve(two), false},
      {"device unknown to the record", 9, curve(two), false},
      {"no identity key", 2, {}, false},
  };
  auto sync = w.sync();
  for (const auto& c : cases) {
    auto t = sync.own_sender_trusted(c.device, c.identity);
    ASSERT_TRUE(t) << c.what;
    EXPECT_EQ(*t, c.trusted) << c.what;
  }
  // Even device 9, which the record does not know, is refused without a question to the service.
  EXPECT_TRUE(w.service.asked.empty()) << "decided from the records alone";
}

TEST_F(OwnSenderTrust, EveryOwnDeviceIsTrustedWhileTheListIsNotInForce) {
  // The gate is left as the fixture made it, so device 3 passes although the stored list does not
  // bind it.
  auto sync = w.sync();
  EXPECT_TRUE(*sync.own_sender_trusted(3, curve(three)));

  // Setting the gate is not enough in a world built with true as its last argument. This test
  // stores no record or list there, and device 3 is still accepted.
  DeviceWorld bot("@me", 1, true);
  bot.shared->own_devices_gate.store(true);
  EXPECT_TRUE(*bot.sync().own_sender_trusted(3, curve(three)));
}

}  // namespace
}  // namespace orlind::messenger::devices
