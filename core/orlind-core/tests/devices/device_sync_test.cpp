// Device-list synchronisation and one-time-key claims against a scripted service: due
// rules in action, error mapping, the claim fallback, own lists, silent devices, the loop's
// steps and the key questions.
#include <gtest/gtest.h>

#include "devices/support.h"

namespace orlind::messenger::devices {
namespace {

using testing::DeviceWorld;
using testing::Peer;

// One minute in milliseconds, the unit of `wall_ms()` and of the times kept in a record.
constexpr std::int64_t kMinute = 60'000;

// Copies the numbers in the order they were sent. An empty result means the claim named no device,
// which asks for all of them.
std::vector<std::uint32_t> claimed_ids(const v1::ClientFrame& f) {
  return {f.keys_claim().device_ids().begin(), f.keys_claim().device_ids().end()};
}

TEST(SyncDevices, FetchesTheListClaimsKeysAndSavesOneSessionPerDevice) {
  DeviceWorld w;
  Peer b1 = Peer::make("@bob", 1), b2 = Peer::make("@bob", 2);
  // The list arrives as 2, 1, yet the claim below asks for 1, 2: the record is put in device order
  // before the missing sessions are collected.
  w.service.then_devices("@bob", {b2.keys(), b1.keys()});
  w.service.then_bundles({b1.bundle(), b2.bundle()});
  auto sync = w.sync();
  ASSERT_TRUE(sync.sync_devices("@bob", true));

  // Replies are scripted in the order of the requests, so the query has to come first and the
  // claim second. The later checks on this count show that no further request went out.
  ASSERT_EQ(w.service.asked.size(), 2u);
  EXPECT_EQ(w.service.asked[0].keys_query().user_id(), "@bob");
  EXPECT_EQ(claimed_ids(w.service.asked[1]), (std::vector<std::uint32_t>{1, 2}));
  auto stored = w.stored("@bob");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->devices.size(), 2u);
  for (const auto& d : stored->devices) {
    EXPECT_EQ(d.sessions.size(), 1u);
    EXPECT_TRUE(d.confirmed());
  }
  EXPECT_EQ(stored->refreshed_at_ms, w.clock.wall_ms());
  EXPECT_FALSE(stored->stale);

  // Fresh and complete: nothing more is asked, and the targets are both devices.
  auto targets = sync.send_targets("@bob");
  ASSERT_TRUE(targets);
  EXPECT_EQ(w.service.asked.size(), 2u);
  ASSERT_EQ(targets->devices.size(), 2u);
  EXPECT_EQ(targets->devices[0]->device_id, 1u);

  // Seven hours later the list is due again; only a missing session is claimed.
  w.clock.advance(std::chrono::hours(7));
  Peer b3 = Peer::make("@bob", 3);
  w.service.then_devices("@bob", {b1.keys(), b2.keys(), b3.keys()});
  w.service.then_bundles({b3.bundle()});
  ASSERT_TRUE(sync.sync_devices("@bob", true));
  // Devices 1 and 2 still hold the sessions from the first round, so the claim names device 3
  // alone and spends no one-time keys of the others.
  EXPECT_EQ(claimed_ids(w.service.asked.back()), std::vector<std::uint32_t>{3});
  EXPECT_EQ(w.stored("@bob")->devices.size(), 3u);
}

TEST(SyncDevices, RefusedAnswersLeaveTheRecordDue) {
  struct Case {
    const char* name;
    std::function<void(testing::ScriptedService&)> answer;
    EngineErrorKind kind;
    // When empty, the full text is not compared; the loop checks the prefix of the protocol
    // message instead.
    std::string text;
  };
  // The keys carry just a user and a number, without a signature. The expected error therefore
  // shows that the numbers are judged before keys with bad signatures are dropped; otherwise the
  // list would end up empty and be accepted.
  auto many = [](std::size_t n, bool doubled) {
    return [n, doubled](testing::ScriptedService& s) {
      std::vector<v1::DeviceKeys> keys;
      for (std::size_t i = 0; i < n; ++i) {
        v1::DeviceKeys k;
        k.set_user_id("@bob");
        // With `doubled` and n = 2 the numbers are 1, 1; without it and n = 33 they are 1 to 33,
        // one past the limit.
        k.set_device_id(doubled ? 1 : static_cast<std::int32_t>(i + 1));
        keys.push_back(k);
      }
      s.then_devices("@bob", keys);
    };
  };
  const std::vector<Case> cases = {
      {"token rejected", [](auto& s) { s.then_error(v1::Error::Unauthorized); },
       EngineErrorKind::token_rejected, "device token rejected"},
      {"blocked", [](auto& s) { s.then_error(v1::Error::Blocked); }, EngineErrorKind::blocked,
       "blocked"},
      {"rate limited without a time", [](auto& s) { s.then_error(v1::Error::RateLimited); },
       EngineErrorKind::retry_after, "retry after 5s"},
      {"stale devices with a time", [](auto& s) { s.then_error(v1::Error::StaleDevices, 7); },
       EngineErrorKind::retry_after, "retry after 7s"},
      {"a code beyond the enumeration", [](auto& s) {
         // An unknown code is treated as a passing condition and gets the same 5 seconds as a rate
         // limit without a time.
         v1::ServerFrame f;
         f.mutable_error()->set_code(static_cast<v1::Error::Code>(99));
         s.then_frame(f);
       },
       EngineErrorKind::retry_after, "retry after 5s"},
      {"another body", [](auto& s) {
         v1::ServerFrame f;
         f.mutable_pong();
         s.then_frame(f);
       },
       EngineErrorKind::protocol, ""},
      {"33 devices", many(33, false), EngineErrorKind::protocol,
       "protocol: device list with a doubled number or too many devices"},
      {"a number twice", many(2, true), EngineErrorKind::protocol,
       "protocol: device list with a doubled number or too many devices"},
      {"another user", [](auto& s) { s.then_devices("@eve", {}); }, EngineErrorKind::protocol,
       "protocol: keys of another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own world, since scripted replies, the stored record and
    // `keys_query_available` would otherwise carry over.
    DeviceWorld w;
    c.answer(w.service);
    // Without sessions wanted no claim can follow, so the one scripted reply is all the call may
    // use up.
    auto r = w.sync().sync_devices("@bob", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().text(), c.text);
    }
    if (c.kind == EngineErrorKind::protocol && c.text.empty()) {
      EXPECT_TRUE(r.error().protocol.starts_with("unexpected keys query reply ")) << r.error().protocol;
    }
    EXPECT_FALSE(w.stored("@bob"));  // nothing saved, still due
    // None of these refusals turns keys queries off; the next test shows that BadRequest does.
    EXPECT_TRUE(w.state.keys_query_available);
  }

  // 32 devices are accepted, and an answer without a user id is too.
  DeviceWorld w;
  std::vector<v1::DeviceKeys> keys;
  // Properly made keys are needed here, because unsigned ones would drop out of the record and the
  // count of 32 would fail.
  for (std::uint32_t i = 1; i <= 32; ++i) keys.push_back(Peer::make("@bob", i).keys());
  w.service.then_devices("", keys);
  ASSERT_TRUE(w.sync().sync_devices("@bob", false));
  EXPECT_EQ(w.stored("@bob")->devices.size(), 32u);
}

TEST(SyncDevices, ABadRequestToTheQueryFallsBackToAClaimOfAllDevices) {
  DeviceWorld w;
  Peer b1 = Peer::make("@bob", 1);
  w.service.then_error(v1::Error::BadRequest);
  // Without sessions wanted nothing follows and nothing is saved.
  ASSERT_TRUE(w.sync().sync_devices("@bob", false));
  // The flag lives in the world's state and not in the object from `w.sync()`, so the next call,
  // made on a new object, still knows that queries are refused.
  EXPECT_FALSE(w.state.keys_query_available);
  EXPECT_FALSE(w.stored("@bob"));

  // With sessions: one claim for every device stands in for the query.
  w.service.then_bundles({b1.bundle()});
  ASSERT_TRUE(w.sync().sync_devices("@bob", true));
  // The total is two: the refused query from the first call and the claim. A second query would
  // make it three and take the bundle's place in the script.
  ASSERT_EQ(w.service.asked.size(), 2u);
  ASSERT_TRUE(w.service.asked[1].has_keys_claim());
  EXPECT_TRUE(claimed_ids(w.service.asked[1]).empty());
  auto stored = w.stored("@bob");
  ASSERT_EQ(stored->devices.size(), 1u);
  EXPECT_EQ(stored->devices[0].sessions.size(), 1u);
  // The claim for all devices is folded in as a full list, so its device is settled and the record
  // gets a refresh time just as after a query.
  EXPECT_TRUE(stored->devices[0].settled);
  EXPECT_GT(stored->refreshed_at_ms, 0);

  // A claim has no special case for BadRequest.
  DeviceWorld v;
  // With queries already off, the first scripted reply goes to the claim. The 3 seconds given with
  // the error are passed on as a retry.
  v.state.keys_query_available = false;
  v.service.then_error(v1::Error::BadRequest, 3);
  auto r = v.sync().sync_devices("@bob", true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "retry after 3s");
}

TEST(SyncDevices, TheOwnListLeavesThisDeviceOut) {
  DeviceWorld w("@me", 1);
  Peer other = Peer::make("@me", 2);
  // The service lists this device along with the others, so its real keys are put in the answer to
  // be filtered out.
  v1::DeviceKeys mine = w.crypto.device_keys();
  w.service.then_devices("@me", {mine, other.keys()});
  w.service.then_bundles({other.bundle()});
  auto sync = w.sync();
  ASSERT_TRUE(sync.sync_devices("@me", true));
  auto stored = w.stored("@me");
  ASSERT_EQ(stored->devices.size(), 1u);
  EXPECT_EQ(stored->devices[0].device_id, 2u);
  // Leaving device 1 out of the record also keeps it out of the claim; the device does not ask for
  // a session with itself.
  EXPECT_EQ(claimed_ids(w.service.asked[1]), std::vector<std::uint32_t>{2});

  // A fresh own record is not fetched, even holding no device.
  DeviceWorld fresh("@me", 1);
  fresh.service.then_devices("@me", {fresh.crypto.device_keys()});
  ASSERT_TRUE(fresh.sync().sync_devices("@me", true));
  // The first call saved a record without devices. Five minutes later it is still fresh, so the
  // count stays at one; treating an empty list as missing would query on every call.
  fresh.clock.advance(std::chrono::minutes(5));
  ASSERT_TRUE(fresh.sync().sync_devices("@me", true));
  EXPECT_EQ(fresh.service.asked.size(), 1u);
}

TEST(SyncDevices, ASilentDeviceGetsANewSessionOncePerHour) {
  DeviceWorld w;
  Peer b1 = Peer::make("@bob", 1);
  std::vector<std::int64_t> resend_since;
  // Notes the start time of each resend, so the test sees both how often it is queued and how far
  // back it reaches.
  w.hooks.queue_resend = [&](const std::string&, std::int64_t since) -> std::expected<void, EngineError> {
    resend_since.push_back(since);
    return {};
  };
  w.service.then_devices("@bob", {b1.keys()});
  w.service.then_bundles({b1.bundle()});
  auto sync = w.sync();
  ASSERT_TRUE(sync.sync_devices("@bob", true));
  // Points at the record that `sync` itself works on. Changes made through it are seen by the next
  // `sync_devices`, and results can be read back without the store, which is why the test keeps
  // one `sync` object throughout.
  UserRecord* bob = *sync.user("@bob");
  // Copied before the renewal, because the session then moves from place 0 to place 1.
  const std::string first = bob->devices[0].sessions[0].session_id();

  // Three messages without an answer, the first 11 minutes old.
  for (int i = 0; i < 3; ++i) bob->devices[0].note_sent(w.clock.wall_ms());
  w.clock.advance(std::chrono::minutes(11));
  // A claim reply is enough: the list is 11 minutes old and still fresh, so no query is sent
  // before the renewal.
  w.service.then_bundles({b1.bundle()});
  ASSERT_TRUE(sync.sync_devices("@bob", true));
  ASSERT_EQ(resend_since.size(), 1u);
  // Resending reaches back 72 hours: 72 * 60 * 60'000 = 259'200'000 ms before now.
  EXPECT_EQ(resend_since[0], w.clock.wall_ms() - 72 * 60 * kMinute);
  ASSERT_EQ(bob->devices[0].sessions.size(), 2u);
  // The new session goes in front and the old one stays behind it.
  EXPECT_EQ(bob->devices[0].sessions[1].session_id(), first);
  // This time starts the hour in which the device gets no further session.
  EXPECT_EQ(bob->devices[0].rekeyed_at_ms, w.clock.wall_ms());
  EXPECT_EQ(bob->devices[0].unanswered, 0u);
  EXPECT_FALSE(bob->devices[0].rekey);

  // Silent again, 30 minutes later: within the hour nothing is renewed.
  for (int i = 0; i < 3; ++i) bob->devices[0].note_sent(w.clock.wall_ms());
  w.clock.advance(std::chrono::minutes(30));
  const auto asked = w.service.asked.size();
  // Three unanswered messages, now 30 minutes old, would be enough, as 11 minutes were before.
  // Only the 30 minutes since `rekeyed_at_ms` hold the renewal back.
  ASSERT_TRUE(sync.sync_devices("@bob", true));
  EXPECT_EQ(w.service.asked.size(), asked);
  EXPECT_EQ(resend_since.size(), 1u);
  // The count is kept while renewal has to wait, so the silence is still known once the hour is
  // over.
  EXPECT_EQ(bob->devices[0].unanswered, 3u);
}

TEST(Claim, BundlesFoldInOneByOne) {
  DeviceWorld w;
  Peer b1 = Peer::make("@bob", 1), b2 = Peer::make("@bob", 2), b3 = Peer::make("@bob", 3);
  w.service.then_devices("@bob", {b1.keys(), b2.keys(), b3.keys()});
  auto sync = w.sync();
  // Puts the three devices in the record without sessions, so each session seen below comes from a
  // direct claim.
  ASSERT_TRUE(sync.sync_devices("@bob", false));

  // Three asked, two answered, one not asked for.
  Peer b9 = Peer::make("@bob", 9);
  w.service.then_bundles({b1.bundle(), b3.bundle(), b9.bundle()});
  const std::uint32_t ids[] = {1, 2, 3};
  auto changed = sync.claim("@bob", ids, false);
  ASSERT_TRUE(changed);
  // The value says whether a known device changed its identity, not whether the record was
  // altered: two sessions were added here and it is still false.
  EXPECT_FALSE(*changed);
  UserRecord* bob = *sync.user("@bob");
  // Still three devices: bundle 9 was not asked for and is dropped without an error.
  ASSERT_EQ(bob->devices.size(), 3u);
  EXPECT_EQ(bob->devices[0].sessions.size(), 1u);
  // A device missing from the answer simply stays without a session, so it can be claimed again
  // later.
  EXPECT_TRUE(bob->devices[1].sessions.empty());
  EXPECT_EQ(bob->devices[2].sessions.size(), 1u);

  // A refused claim does not touch the record.
  w.service.then_bundles({b2.bundle(), b2.bundle()});
  // Device 2 is among those asked for, so its doubled bundle counts. The answer is refused as a
  // whole before any bundle is folded in; taking the first of the two would leave a session
  // behind.
  auto twice = sync.claim("@bob", ids, false);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(), "protocol: claim with a doubled number or too many devices");
  EXPECT_TRUE(bob->devices[1].sessions.empty());

  // A new key under a known number is an identity change.
  Peer b2new = Peer::make("@bob", 2);
  // `Peer::make` creates new keys on each call, so this bundle has the number of the stored device
  // 2 but another identity.
  w.service.then_bundles({b2new.bundle()});
  const std::uint32_t two[] = {2};
  auto displaced = sync.claim("@bob", two, false);
  ASSERT_TRUE(displaced);
  EXPECT_TRUE(*displaced);

  // A replace-all claim answered with no device empties the list.
  w.service.then_bundles({});
  // With the last argument true the answer is the full list. An empty answer then removes all
  // three devices, where a plain claim would leave them in place.
  ASSERT_TRUE(sync.claim("@bob", {}, true));
  EXPECT_TRUE(bob->devices.empty());
}

TEST(DeviceCheckStep, BlockedUsersLeaveRetriesStayOtherErrorsEndTheStep) {
  DeviceWorld w;
  // A set is walked in sorted order, so the scripted replies must follow as @a, @b, @c.
  std::set<std::string> checks{"@a", "@b", "@c", "@d"};
  w.service.then_error(v1::Error::Blocked);                  // @a: dropped for good
  w.service.then_devices("@b", {Peer::make("@b", 1).keys()});  // @b: done
  w.service.then_error(v1::Error::RateLimited, 9);           // @c: kept, step ends
  auto sync = w.sync();
  // A retry is not a failure of the step: it returns success and leaves the open checks in the set
  // for a later pass.
  ASSERT_TRUE(sync.device_check_step(checks));
  // @c stays because of its rate limit, and @d because the step ended before reaching it; no reply
  // is scripted for @d.
  EXPECT_EQ(checks, (std::set<std::string>{"@c", "@d"}));
  EXPECT_TRUE(w.stored("@a")->stale);   // marked before the fetch
  EXPECT_FALSE(w.stored("@b")->stale);  // fetched

  v1::ServerFrame odd;
  odd.mutable_pong();
  w.service.then_frame(odd);
  // @c is first again and meets the odd reply. This error goes back to the caller, but the check
  // is still not lost.
  auto r = sync.device_check_step(checks);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EngineErrorKind::protocol);
  EXPECT_EQ(checks, (std::set<std::string>{"@c", "@d"}));

  // With keys queries refused on this connection, checks are dropped.
  w.state.keys_query_available = false;
  // Nothing is scripted here, since no request can be made; keeping the checks would have them
  // tried on each pass without result.
  ASSERT_TRUE(sync.device_check_step(checks));
  EXPECT_TRUE(checks.empty());
}

TEST(AnswerDeviceWaiters, AFailureFailsItsRequestAndEveryLaterOne) {
  DeviceWorld w;
  Peer b1 = Peer::make("@bob", 1);
  using Result = std::expected<std::vector<SenderDevice>, MessengerError>;
  auto [ok_tx, ok_rx] = util::reply_channel<Result>();
  auto [bad_tx, bad_rx] = util::reply_channel<Result>();
  auto [late_tx, late_rx] = util::reply_channel<Result>();
  DeviceWaiters waiters;
  waiters.emplace_back("@bob", std::move(ok_tx));
  waiters.emplace_back("@carol", std::move(bad_tx));
  waiters.emplace_back("@dave", std::move(late_tx));
  // @bob takes two replies, the list and the bundle, and @carol takes the error. Nothing is
  // scripted for @dave, who must be answered without a request.
  w.service.then_devices("@bob", {b1.keys()});
  w.service.then_bundles({b1.bundle()});
  w.service.then_error(v1::Error::Blocked);
  auto r = w.sync().answer_device_waiters(waiters);
  ASSERT_FALSE(r);
  // All waiters are taken out even though the call failed, as each has had its reply; one left
  // behind would be answered twice.
  EXPECT_TRUE(waiters.empty());

  auto ok = ok_rx.try_get();
  ASSERT_TRUE(ok && *ok);
  ASSERT_EQ((*ok)->size(), 1u);
  EXPECT_EQ((**ok)[0].device_id, 1u);
  // The identity key handed out is the Curve25519 key, not the Ed25519 signing key.
  const std::string curve = b1.keys().curve25519();
  EXPECT_EQ((**ok)[0].identity_key, std::vector<std::uint8_t>(curve.begin(), curve.end()));
  auto bad = bad_rx.try_get();
  ASSERT_TRUE(bad && !*bad);
  // The failing request gets the cause itself, while the later one below is just told that its
  // list was not fetched.
  EXPECT_EQ(bad->error().text(), "network error: device list: blocked");
  auto late = late_rx.try_get();
  ASSERT_TRUE(late && !*late);
  EXPECT_EQ(late->error().detail, "device list: not fetched");
}

TEST(StaleDevices, TheUsersARefusalNames) {
  // Extra spaces around the name and number are skipped.
  EXPECT_EQ(user_in_device_text("missing device   @bob/7 "), "@bob");
  // The text is split at the last slash, because a user id may contain one. A single plus sign
  // before the number is accepted.
  EXPECT_EQ(user_in_device_text("unknown device @a/b/+12"), "@a/b");
  // 4294967295 is the largest 32-bit number; one more is refused in the table below.
  EXPECT_EQ(user_in_device_text("missing device @bob/4294967295"), "@bob");
  // Each text breaks one part: no slash, no number, no user, a number over 32 bits, a minus sign,
  // a trailing letter, two plus signs, and no known opening.
  for (const char* text : {"missing device @bob", "missing device @bob/", "missing device /3",
                           "missing device @bob/4294967296", "missing device @bob/-1",
                           "missing device @bob/1x", "missing device @bob/++1", "other"}) {
    EXPECT_FALSE(user_in_device_text(text)) << text;
  }

  DeviceWorld w;
  auto sync = w.sync();
  v1::Error listed;
  listed.add_unknown_devices()->set_user_id("@zed");
  listed.add_missing_devices()->set_user_id("@amy");
  listed.add_missing_devices()->set_user_id("@zed");
  listed.set_message("missing device @bob/1");
  const std::vector<std::string> recipients{"@r"};
  // Users listed in the error win over its message, so @bob gets no record although the text names
  // him. @zed appears in both lists and is simply marked stale.
  ASSERT_TRUE(sync.on_stale_devices(listed, recipients));
  EXPECT_TRUE(w.stored("@amy")->stale && w.stored("@zed")->stale);
  EXPECT_FALSE(w.stored("@bob"));

  v1::Error named;
  named.set_message("missing device  @bob/7");
  // Without lists the user in the message is used, and the recipients stay untouched.
  ASSERT_TRUE(sync.on_stale_devices(named, recipients));
  EXPECT_TRUE(w.stored("@bob")->stale);
  EXPECT_FALSE(w.stored("@r"));

  v1::Error vague;
  vague.set_message("missing device @bob");
  // The text has no device number, so it names nobody. All recipients and the own account are
  // marked instead, since any of their lists may be the outdated one.
  ASSERT_TRUE(sync.on_stale_devices(vague, recipients));
  EXPECT_TRUE(w.stored("@r")->stale && w.stored("@me")->stale);
}

TEST(DeviceOf, AsksTheServiceOnlyForAnUnknownKey) {
  DeviceWorld w;
  Peer b1 = Peer::make("@bob", 1), b2 = Peer::make("@bob", 2);
  // Gives the Ed25519 key as a byte vector, the form that `device_of` and `device_bound` take.
  auto ed = [](const Peer& p) {
    const auto& k = p.crypto.ed25519_key().bytes;
    return std::vector<std::uint8_t>(k.begin(), k.end());
  };
  w.service.then_devices("@bob", {b1.keys()});
  auto sync = w.sync();
  ASSERT_TRUE(sync.sync_devices("@bob", false));
  EXPECT_TRUE(*sync.device_of("@bob", ed(b1)));
  EXPECT_EQ(w.service.asked.size(), 1u);

  w.service.then_devices("@bob", {b1.keys(), b2.keys()});
  // No time has passed and the list is fresh, yet an unknown key forces a query; the signer may be
  // a device added since.
  EXPECT_TRUE(*sync.device_of("@bob", ed(b2)));
  w.service.then_devices("@bob", {b1.keys(), b2.keys()});
  // A key that the new list does not name either gives a plain no, not an error, after a single
  // query.
  EXPECT_FALSE(*sync.device_of("@bob", std::vector<std::uint8_t>(32, 1)));
  EXPECT_EQ(w.service.asked.size(), 3u);

  // This device's own key is bound without a look at the service or the store.
  const auto& mine = w.crypto.ed25519_key().bytes;
  EXPECT_TRUE(*sync.device_bound("@me", std::vector<std::uint8_t>(mine.begin(), mine.end())));
  EXPECT_FALSE(*sync.device_bound("@me", ed(b1)));  // no signed list names it
  // Unlike `device_of`, `device_bound` sends no request even for a key it does not know.
  EXPECT_EQ(w.service.asked.size(), 3u);
}

}  // namespace
}  // namespace orlind::messenger::devices
