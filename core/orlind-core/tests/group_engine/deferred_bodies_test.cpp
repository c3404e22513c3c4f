// The group bodies set aside by the inbound pipeline: the list reads as far as it is whole and
// stays within its bounds, the step takes every body (what no arm handles is dropped), and
// only a failure or what arrives meanwhile stays for the next step.
#include "messenger/pipelines/group_engine/deferred_bodies.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "group_engine/admin_group.h"
#include "group_engine/group_fixture.h"
#include "messenger/pipelines/devices/user_cache.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/groups/account_keys.h"

namespace orlind::messenger::group_engine::test {
namespace {

// Tests the list of deferred group bodies at two levels. The list tests take the encoded bytes
// through parsing, appending and settling without an engine; the step tests store a list under its
// meta key, run take_deferred_bodies, and look at what stayed in the list and what reached the
// record, the share list or the outbox. The bodies are serialized contents made by a callback that
// fills in one kind. The step decides by that kind and by the sender, so a test chooses the
// sending user and device beside the body.
std::string body_of(const std::function<void(v1::Content&)>& fill) {
  v1::Content c;
  fill(c);
  return c.SerializeAsString();
}

TEST(DeferredListTest, ReadsWholeEntriesAndKeepsTheRestAsItIs) {
  // The second entry has an empty user, device 0 and no content: empty fields are still a whole
  // entry.
  const DeferredList list{{{"u1", 3, "abc"}, {"", 0, ""}}, ""};
  const std::string bytes = encode_deferred(list);
  auto back = parse_deferred(bytes);
  EXPECT_EQ(back.bodies, list.bodies);
  EXPECT_TRUE(back.rest.empty());
  // Three ways to stop short: a cut length, a length far beyond the bytes that follow, and an
  // entry that announces 9 bytes of content but has the 5 of "short". The sizes are given
  // explicitly because a zero byte would otherwise end the literal; the last is 4 + 2 + 4 + 4 + 5
  // = 19.
  for (const std::string& tail : {std::string("\x00\x00", 2),
                                  std::string("\xff\xff\xff\xff"
                                              "u1",
                                              6),
                                  std::string("\x00\x00\x00\x02u1\x00\x00\x00\x01\x00\x00\x00\x09"
                                              "short",
                                              19)}) {
    auto cut = parse_deferred(bytes + tail);
    EXPECT_EQ(cut.bodies, list.bodies);
    EXPECT_EQ(cut.rest, tail);
    EXPECT_EQ(encode_deferred(cut), bytes + tail) << "nothing is lost on the way back";
  }
}

TEST(DeferredListTest, AppendingKeepsTheNewestWithinTheBoundsAndDropsADamagedTail) {
  auto body = [](int n) { return DeferredBody{"u" + std::to_string(n), 1, "c"}; };
  std::vector<DeferredBody> many;
  for (int n = 0; n < 300; ++n) many.push_back(body(n));
  // Of the bodies 0 to 299 the last kDeferredMaxEntries stay, so the first one kept is number 300
  // minus that bound.
  auto kept = parse_deferred(inbound::append_deferred("", many));
  ASSERT_EQ(kept.bodies.size(), inbound::kDeferredMaxEntries);
  EXPECT_EQ(kept.bodies.front(), body(300 - static_cast<int>(inbound::kDeferredMaxEntries)));
  EXPECT_EQ(kept.bodies.back(), body(299));

  // One more to a full list: the oldest gives way.
  kept = parse_deferred(inbound::append_deferred(encode_deferred(kept), {body(300)}));
  EXPECT_EQ(kept.bodies.size(), inbound::kDeferredMaxEntries);
  EXPECT_EQ(kept.bodies.back(), body(300));

  // Large bodies are bounded by their bytes as well.
  const DeferredBody big{"u", 1, std::string(300 * 1024, 'x')};
  kept = parse_deferred(inbound::append_deferred("", {big, big, big, big}));
  EXPECT_EQ(kept.bodies.size(), 3u);

  // What follows a damaged tail could never be read back: the tail goes.
  const std::string damaged = encode_deferred({{body(1)}, std::string("\x00\x00", 2)});
  kept = parse_deferred(inbound::append_deferred(damaged, {body(2)}));
  EXPECT_EQ(kept.bodies, (std::vector<DeferredBody>{body(1), body(2)}));
  EXPECT_TRUE(kept.rest.empty());
}

// The stored list can grow or lose its oldest entries while a step works on the copy it read.
// Settling therefore cannot just remove `done` entries from the front: it must first allow for
// those the bounds have already cut.
TEST(DeferredListTest, SettlingKeepsWhatArrivedDuringTheStep) {
  auto body = [](int n) { return DeferredBody{"u" + std::to_string(n), 1, "c"}; };
  const std::vector<DeferredBody> read{body(1), body(2), body(3)};
  // Traced for the fourth case: the step read 1, 2, 3 and took two, but 1 was cut meanwhile. Of
  // the two taken only 2 is still at the front, so one entry goes and 3 and 4 stay; removing two
  // would lose 3, which was never taken.
  struct Case {
    const char* name;
    std::vector<DeferredBody> now;
    std::size_t done;
    std::vector<DeferredBody> left;
  } cases[] = {
      {"all taken, nothing new", read, 3, {}},
      {"a failure at the second", read, 1, {body(2), body(3)}},
      {"one arrived meanwhile", {body(1), body(2), body(3), body(4)}, 3, {body(4)}},
      {"the bounds cut the first meanwhile", {body(2), body(3), body(4)}, 2, {body(3), body(4)}},
      {"all read were cut meanwhile", {body(5)}, 3, {body(5)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        parse_deferred(inbound::settle_deferred(encode_deferred({c.now, ""}), read, c.done)).bodies,
        c.left)
        << c.name;
}

class DeferredStepTest : public GroupEngineTest {
 protected:
  // Stores the list as given, past the bounds and the tail handling of append_deferred, so a test
  // can include a damaged rest.
  void put(const DeferredList& list) {
    const std::string bytes = encode_deferred(list);
    auto db = engine().shared().db();
    ASSERT_TRUE(
        db->set_meta("group_deferred",
                     std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
  // No value means the meta entry itself is gone. An entry that holds an empty list would still
  // return a value, so the tests can require its removal.
  std::optional<DeferredList> held() {
    auto db = engine().shared().db();
    auto v = db->meta("group_deferred").value();
    if (!v) return std::nullopt;
    return parse_deferred(std::string(v->begin(), v->end()));
  }
  // The own key shares queued for the account's own user.
  std::vector<v1::OwnKeyShare> own_shares() {
    std::vector<v1::OwnKeyShare> out;
    // Rows with other contents are passed over. An own key share addressed to another user fails
    // the test, since it carries the secret of the account's key.
    for (const auto& row : outbox()) {
      v1::Content c;
      if (c.ParseFromArray(row.item.content.data(), static_cast<int>(row.item.content.size())) &&
          c.has_own_key_share()) {
        EXPECT_EQ(row.item.peer_user_id, kUser);
        out.push_back(c.own_key_share());
      }
    }
    return out;
  }
  Gv2 gv2;
};

TEST_F(DeferredStepTest, EveryBodyIsTakenAndWhatNoArmTakesIsDropped) {
  // Sent from the account's own user, this is the one body in the list that leaves something
  // behind: an entry in the share list.
  const std::string share = body_of([](v1::Content& c) {
    c.mutable_own_key_share()->set_serial(2);
    c.mutable_own_key_share()->set_x25519_secret(std::string(32, 'x'));
  });
  // A membership with a certificate is not an admin share: dropped. One without is an admin
  // share and is taken (from a device this account does not know: dropped).
  const std::string membership = body_of([](v1::Content& c) {
    c.mutable_group_membership()->set_group_id(kGroupId);
    c.mutable_group_membership()->mutable_cert()->set_user_id("u2");
  });
  const std::string admin_share =
      body_of([](v1::Content& c) { c.mutable_group_membership()->set_group_id(kGroupId); });
  const std::string request = body_of([](v1::Content& c) {
    c.mutable_group_key_request()->set_group_id(kGroupId);  // a group this device has not
  });
  // Names no group, which sets it apart from the request above: it asks for the account group key,
  // and this device holds none to answer with.
  const std::string own_request =
      body_of([](v1::Content& c) { c.mutable_group_key_request()->set_epoch(1); });
  const std::string other_kind = body_of([](v1::Content& c) { c.mutable_chat_message(); });
  // The rest is a single stray byte. It has to go with the bodies, or the list would stay in the
  // store and be read again on each step.
  put({{{kUser, 2, share},
        {"u2", 1, membership},
        {"u2", 1, admin_share},
        {"u3", 1, request},
        {kUser, 2, own_request},
        {"u2", 1, other_kind},
        {"u2", 1, "\xff not a content"}},
       "\x01"});
  ASSERT_TRUE(take_deferred_bodies(engine(), gv2));
  EXPECT_FALSE(held()) << "nothing stays to be read again on the next step";
  {
    auto db = engine().shared().db();
    EXPECT_EQ(load_agk_shares(*db).value().size(), 1u);
  }
  EXPECT_TRUE(gv2.round_due);
  EXPECT_TRUE(own_shares().empty()) << "a device that holds no account group key answers nothing";
}

TEST_F(DeferredStepTest, AnOwnDevicesKeyRequestIsAnsweredWithTheKeyHeldHere) {
  {
    // Held and published, so this time there is a key to answer with.
    AgkRecord r;
    r.serial = 4;
    r.secret = crypto::SecretBytes::from_text(std::string(32, 'k'));
    r.published = true;
    auto db = engine().shared().db();
    ASSERT_TRUE(save_agk(*db, r));
  }
  const std::string own_request =
      body_of([](v1::Content& c) { c.mutable_group_key_request()->set_epoch(1); });
  // Cleared first, so that the check at the end shows the step itself marked the outbox as due.
  engine().set_outbox_due(false);
  // Only the account's own devices are answered, whatever the pipeline let through.
  put({{{"u2", 1, own_request}, {kUser, 2, own_request}}, ""});
  ASSERT_TRUE(take_deferred_bodies(engine(), gv2));
  EXPECT_FALSE(held());
  const auto shares = own_shares();
  // Two requests went in and one share came out: the one from u2 was taken from the list without
  // an answer.
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].serial(), 4u);
  EXPECT_EQ(shares[0].x25519_secret(), std::string(32, 'k'));
  EXPECT_TRUE(engine().outbox_due());
}

TEST_F(DeferredStepTest, AListOfOnlyTakenBodiesIsRemoved) {
  put({{{kUser, 2, body_of([](v1::Content& c) {
           c.mutable_own_key_share()->set_serial(1);
           c.mutable_own_key_share()->set_x25519_secret(std::string(32, 'y'));
         })}},
       ""});
  ASSERT_TRUE(take_deferred_bodies(engine(), gv2));
  EXPECT_FALSE(held());
  // The meta entry was removed by the step before, so this one finds no list at all and must still
  // succeed.
  ASSERT_TRUE(take_deferred_bodies(engine(), gv2)) << "nothing held is nothing to do";
}

TEST_F(DeferredStepTest, AKeyRequestIsTakenOnlyFromADeviceTheDeviceLayerConfirms) {
  // A group in which this device is an admin and u4 holds a settled admin-roster entry; u4's
  // device 1 is in this store, so its key is found, but only the device layer says whether
  // it is still one of u4's devices.
  groups_v2::testing::GroupChain g;
  auto genesis = groups_v2::testing::genesis_state(g.owner);
  // Added before the record is built from this genesis, so the saved state already names this
  // device as an admin.
  add_own_admin(genesis, engine());
  save(record_with_admin_entry(genesis, g.owner, "u4").record);
  const std::string u4_key(32, 'd');
  {
    devices::UserRecord user;
    user.user_id = "u4";
    devices::DeviceRecord d;
    d.device_id = 1;
    d.curve25519.assign(32, 1);
    // This is the key the step finds for u4's device 1 and hands to the device test; the
    // comparison with `asked` below relies on it.
    d.ed25519.assign(u4_key.begin(), u4_key.end());
    user.devices.push_back(d);
    auto db = engine().shared().db();
    ASSERT_TRUE(devices::write_user(*db, user));
  }
  const std::string request = body_of([](v1::Content& c) {
    c.mutable_group_key_request()->set_group_id(kGroupId);
    c.mutable_group_key_request()->set_epoch(0);
  });
  std::vector<std::pair<std::string, std::string>> asked;
  auto answering = [&](bool yes) {
    // The answer is captured by value because the parameter is gone by the time the step calls
    // this, while `asked` is a reference so that the test sees the calls.
    return [&asked, yes](Engine&, const std::string& user, std::span<const std::uint8_t> ed) {
      asked.emplace_back(user, std::string(ed.begin(), ed.end()));
      return std::expected<bool, EngineError>(yes);
    };
  };
  // Being found in the local store is not enough: with no device test set, or with one that says
  // no, the request is taken from the list but not recorded. A recorded one reads as epoch and
  // user, so epoch 0 from u4 gives "0:u4".
  struct Case {
    const char* name;
    bool has_test;
    bool confirms;
    std::vector<std::string> requests;
  } cases[] = {
      {"no device test", false, false, {}},
      {"a device the sender no longer has", true, false, {}},
      {"a current device of the sender", true, true, {"0:u4"}},
  };
  // The group record is not reset between cases, so the accepted request comes last; placed
  // earlier, it would still be in the record when the refused ones are checked.
  for (const auto& c : cases) {
    asked.clear();
    // Neither value resets itself: a round made due, or a device test set, by one case would
    // otherwise carry over into the next.
    gv2.round_due = false;
    gv2.steps.device_of = nullptr;
    if (c.has_test) gv2.steps.device_of = answering(c.confirms);
    put({{{"u4", 1, request}}, ""});
    ASSERT_TRUE(take_deferred_bodies(engine(), gv2)) << c.name;
    EXPECT_EQ(load()->key_requests, c.requests) << c.name;
    EXPECT_EQ(gv2.round_due, !c.requests.empty()) << c.name;
    if (c.has_test)
      EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"u4", u4_key}}))
          << c.name << ": asked about the sending device's key";
    EXPECT_FALSE(held()) << c.name;
  }
}

TEST_F(DeferredStepTest, AnAdminDeviceKeepsSignedRotationRequestsOfItsMembers) {
  // A group in which this device is an admin and u4 holds a settled admin-roster entry; u4's
  // device 1 is known here with the key that signs its requests.
  groups_v2::testing::GroupChain g;
  auto genesis = groups_v2::testing::genesis_state(g.owner);
  add_own_admin(genesis, engine());
  save(record_with_admin_entry(genesis, g.owner, "u4").record);
  groups_v2::testing::Device u4{"u4"}, stranger{"u9"};
  {
    devices::UserRecord user;
    user.user_id = "u4";
    devices::DeviceRecord d;
    d.device_id = 1;
    d.curve25519.assign(32, 1);
    // The stored key is the real public key of the test device, because the request's signature
    // has to verify against it.
    const auto k = u4.key();
    d.ed25519.assign(k.begin(), k.end());
    user.devices.push_back(d);
    auto db = engine().shared().db();
    ASSERT_TRUE(devices::write_user(*db, user));
  }
  const std::int64_t now = engine().shared().now_ms();
  // The signer, the time and the user named inside are chosen here, separately from the sender of
  // the deferred body, so a case can make them disagree. By default the request names u4.
  auto request = [&](const groups_v2::testing::Device& signer, std::int64_t at,
                     const std::string& user = "u4") {
    return body_of([&](v1::Content& c) {
      *c.mutable_group_rotation_request() =
          group_keys::rotation_request(kGroupId, 7, user, at, signer.key(), signer.signer());
    });
  };
  // Each case changes one thing in a request that would otherwise be kept: the signing key, the
  // sending device (the store knows device 1, not 2), the age, or the user named inside. The old
  // one lies one millisecond beyond kRotationWindowMs, just outside the window.
  struct Case {
    const char* name;
    DeferredBody body;
  } refused[] = {
      {"signed by another key", {"u4", 1, request(stranger, now)}},
      {"from a device not known", {"u4", 2, request(u4, now)}},
      {"a day and more old", {"u4", 1, request(u4, now - group_keys::kRotationWindowMs - 1)}},
      {"naming another user", {"u4", 1, request(u4, now, "u5")}},
  };
  // These run before the valid request, so an empty rotation_wait shows that none of them was
  // kept.
  for (const auto& c : refused) {
    put({{c.body}, ""});
    ASSERT_TRUE(take_deferred_bodies(engine(), gv2)) << c.name;
    EXPECT_TRUE(load()->rotation_wait.empty()) << c.name;
    EXPECT_FALSE(held()) << c.name << ": taken even when refused";
  }
  put({{{"u4", 1, request(u4, now)}}, ""});
  ASSERT_TRUE(take_deferred_bodies(engine(), gv2));
  const auto waits = load()->rotation_wait;
  ASSERT_EQ(waits.count("u4"), 1u);
  // The wait is stored under the requesting user and holds the 7 and the time from the signed
  // request, not the moment at which the step took it.
  EXPECT_EQ(waits.at("u4"), std::make_pair(std::uint32_t{7}, now));
  EXPECT_TRUE(gv2.round_due);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
