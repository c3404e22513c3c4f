// Held copies for unbound own devices: the stored form and its hostile readings, the
// limits of a push, and the release of bound devices' copies as outbox items.
#include "messenger/pipelines/devices/own_hold.h"

#include <gtest/gtest.h>

#include "messenger/pipelines/devices/own_devices.h"
#include "store/store_test_support.h"
#include "store/tables.h"

namespace orlind::messenger::own_hold {
namespace {

constexpr std::int64_t kNow = 10'000'000'000;
const Bytes kOwnKey(32, 0xEE);

Bytes key_of(std::uint8_t fill) { return Bytes(32, fill); }

Held copy(std::uint32_t device, std::uint8_t key, std::uint8_t envelope, std::size_t size = 10,
          std::int64_t held_ms = kNow) {
  return Held{device, key_of(key), Bytes(16, envelope), Bytes(size, 0x42), held_ms};
}

class OwnHold : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(dir.file("db"), store::testing::root_key(5));
    ASSERT_TRUE(s);
    db.emplace(std::move(*s));
  }
  // A stored signed list binding `bound` and revoking `revoked` (the signature is not
  // what these operations look at).
  void store_list(std::vector<Bytes> bound, std::vector<Bytes> revoked = {}) {
    v1::OwnDevices list;
    list.set_format(1);
    std::uint32_t id = 10;
    for (const auto& k : bound) {
      auto* d = list.add_devices();
      d->set_device_id(id++);
      d->set_ed25519(std::string(k.begin(), k.end()));
    }
    for (const auto& k : revoked) list.add_revoked(std::string(k.begin(), k.end()));
    ASSERT_TRUE(own_devices::save(*db, list));
  }
  std::vector<Held> stored() { return *load(*db); }
  std::vector<store::OutboxItem> outbox() {
    std::vector<store::OutboxItem> out;
    std::int64_t cursor = 0;
    for (;;) {
      auto e = store::outbox(*db).query(store::OutboxWalk::next_any, cursor);
      if (!e || !*e) return out;
      cursor = (*e)->n;
      out.push_back((*e)->item);
    }
  }
  void set_raw(std::string_view text) {
    ASSERT_TRUE(db->set_meta("own_hold", std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                   text.size())));
  }

  store::testing::TempDir dir;
  std::optional<store::Store> db;
};

TEST_F(OwnHold, StoredFormIsCompactBase64JsonAndEmptyDeletes) {
  ASSERT_TRUE(save(*db, {Held{7, {1, 2}, {3}, {0xFF}, 5}}));
  auto raw = *db->meta("own_hold");
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::string(raw->begin(), raw->end()),
            R"([{"device":7,"ed25519":"AQI=","envelope_id":"Aw==","content":"/w==","held_ms":5}])");
  EXPECT_EQ(stored(), (std::vector<Held>{Held{7, {1, 2}, {3}, {0xFF}, 5}}));
  ASSERT_TRUE(save(*db, {}));
  EXPECT_FALSE(*db->meta("own_hold"));
}

TEST_F(OwnHold, UnreadableStoredValuesReadAsEmpty) {
  const char* cases[] = {
      "not json",
      "{}",
      R"([{"device":7,"ed25519":"AQI=","envelope_id":"Aw==","content":"/w=="}])",  // no held_ms
      R"([{"device":7,"device":8,"ed25519":"AQI=","envelope_id":"Aw==","content":"/w==","held_ms":5}])",
      R"([{"device":7,"ed25519":"A!I=","envelope_id":"Aw==","content":"/w==","held_ms":5}])",
      R"([{"device":-1,"ed25519":"AQI=","envelope_id":"Aw==","content":"/w==","held_ms":5}])",
      R"([{"device":7,"ed25519":[1,2],"envelope_id":"Aw==","content":"/w==","held_ms":5}])",
      R"([] x)",
  };
  for (const char* text : cases) {
    set_raw(text);
    auto list = load(*db);
    ASSERT_TRUE(list) << text;
    EXPECT_TRUE(list->empty()) << text;
  }
  // Unknown keys are ignored; the next push replaces a bad value.
  set_raw(R"([{"device":7,"extra":1,"ed25519":"AQI=","envelope_id":"Aw==","content":"/w==","held_ms":5}])");
  EXPECT_EQ(stored().size(), 1u);
  set_raw("garbage");
  std::vector<Held> one{copy(1, 1, 1)};
  ASSERT_TRUE(push(*db, one, kNow));
  EXPECT_EQ(stored(), one);
}

TEST_F(OwnHold, PushSkipsRepeatsOversizeRevokedAndExpired) {
  store_list({}, {key_of(9)});
  std::vector<Held> first{copy(1, 1, 1), copy(2, 2, 1, 10, kNow - kLifetimeMs)};
  ASSERT_TRUE(push(*db, first, kNow - 1));  // the second is just within its day
  std::vector<Held> next{
      copy(1, 1, 1),                         // same envelope id for the same device
      copy(1, 1, 2, kMaxContentBytes + 1),   // too large
      copy(3, 9, 3),                         // revoked key
      copy(1, 1, 4, kMaxContentBytes),       // the largest allowed
  };
  ASSERT_TRUE(push(*db, next, kNow));  // the second copy of `first` is a day old now
  const auto list = stored();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], copy(1, 1, 1));
  EXPECT_EQ(list[1], copy(1, 1, 4, kMaxContentBytes));
}

TEST_F(OwnHold, PushKeepsPerDeviceAndTotalLimitsDroppingOldestFirst) {
  std::vector<Held> many;
  for (std::uint32_t i = 0; i < kMaxPerDevice; ++i) {
    Held h = copy(1, 1, 0);
    h.envelope_id = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)};
    many.push_back(h);
  }
  many.push_back(copy(2, 2, 0xAA));  // another device
  ASSERT_TRUE(push(*db, many, kNow));
  std::vector<Held> one_more{copy(1, 1, 0xBB)};
  ASSERT_TRUE(push(*db, one_more, kNow));
  auto list = stored();
  ASSERT_EQ(list.size(), kMaxPerDevice + 1);
  EXPECT_EQ(list.front().envelope_id, (Bytes{1, 0}));  // device 1's oldest went
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Held& h) { return h.device == 2; }), 1);
  EXPECT_EQ(list.back(), copy(1, 1, 0xBB));

  // 16 copies of 64 KiB fill the mebibyte; one more byte pushes out the oldest of any device.
  ASSERT_TRUE(save(*db, {}));
  std::vector<Held> big;
  for (std::uint8_t i = 0; i < 16; ++i) big.push_back(copy(i % 2 ? 1 : 2, i % 2 ? 1 : 2, i, 65'536));
  ASSERT_TRUE(push(*db, big, kNow));
  EXPECT_EQ(stored().size(), 16u);
  std::vector<Held> tiny{copy(3, 3, 0x77, 1)};
  ASSERT_TRUE(push(*db, tiny, kNow));
  list = stored();
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list.front().envelope_id, Bytes(16, 1));
  EXPECT_EQ(list.back(), tiny[0]);
}

TEST_F(OwnHold, ReleaseQueuesBoundDevicesCopiesAndDropsExpiredAndRevoked) {
  std::vector<Held> copies{copy(1, 1, 1), copy(2, 2, 2), copy(1, 1, 3),
                           copy(3, 3, 4, 10, kNow - kLifetimeMs), copy(4, 4, 5)};
  ASSERT_TRUE(push(*db, copies, kNow - 1));
  store_list({key_of(1)}, {key_of(4)});
  auto released = release(*db, "@me", kOwnKey, kNow);
  ASSERT_TRUE(released);
  EXPECT_TRUE(*released);
  EXPECT_EQ(stored(), (std::vector<Held>{copy(2, 2, 2)}));
  const auto items = outbox();
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) {
    EXPECT_EQ(item.peer_user_id, "@me");
    EXPECT_EQ(item.own_keys, (std::vector<Bytes>{key_of(1)}));
    EXPECT_TRUE(item.recipients.empty());
    EXPECT_FALSE(item.sync_own_devices);
    EXPECT_EQ(item.salt.size(), 16u);
  }
  EXPECT_NE(items[0].salt, items[1].salt);

  // Nothing bound, nothing expired: nothing queued and the stored value is not rewritten.
  auto before = db->raw_meta("own_hold");
  auto again = release(*db, "@me", kOwnKey, kNow);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(*db->raw_meta("own_hold"), *before);
  EXPECT_EQ(outbox().size(), 2u);
}

}  // namespace
}  // namespace orlind::messenger::own_hold
