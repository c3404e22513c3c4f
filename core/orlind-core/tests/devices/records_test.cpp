// Stored forms of peer records: golden JSON, round trips with live sessions, defaults of
// older records, hostile input, and the list caps.
#include <gtest/gtest.h>

#include <string>

#include "account/device_crypto.h"
#include "crypto/olm/account.h"
#include "keys.pb.h"
#include "messenger/records/devices/user_record.h"

namespace orlind::messenger::devices {
namespace {

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

// A live session to a fresh device, as a claim makes it.
crypto::olm::Session some_session() {
  // Both accounts end with this function, so the session can encrypt and be pickled, but nobody is
  // left to read what it sends.
  auto ours = account::DeviceCrypto::create("@me", 1);
  auto theirs = account::DeviceCrypto::create("@peer", 2);
  v1::DeviceBundle bundle;
  *bundle.mutable_device_keys() = theirs.device_keys();
  *bundle.mutable_one_time_key() = theirs.one_time_keys_for_upload(1).front();
  auto session = ours.create_outbound_session(bundle);
  // A fatal gtest assertion needs a function that returns void, so a failed set-up aborts here
  // instead.
  if (!session) std::abort();
  return std::move(*session);
}

// bytes_json(3, 7) gives "[7,7,7]", and a count of zero gives "[]".
std::string bytes_json(std::size_t n, int v) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v);
  return s + "]";
}

TEST(StoredUser, GoldenJsonKeepsMemberOrderAndOmitsEmptyInboundIds) {
  // The whole text is compared, so a renamed, moved or newly added member fails here. Device 7 has
  // an inbound id and writes "inbound_seen"; device 3 has none, and its object ends after
  // "announced".
  StoredUser u;
  u.user_id = "@bob";
  StoredDevice d;
  d.device_id = 7;
  d.curve25519 = filled(2, 1);
  d.ed25519 = {};
  // The pickle has spaces on purpose: {"a": [1, 2] goes in and {"a":[1,2] comes out, so it is
  // embedded as a JSON object in compact form and not as a quoted string.
  d.sessions.push_back(SessionPickle{crypto::SecretBytes::from_text(R"({"a": [1, 2],"b":{"c":null}})")});
  d.settled = false;
  d.inbound_seen = {"s1"};
  u.devices.push_back(d);
  u.refreshed_at_ms = 1700000000000;
  u.replaced = 2;
  // An entry is written as a two-element array of id and key bytes, here [3,[9]], and not as an
  // object with names.
  u.left = {{3, {9}}};
  StoredDevice g;
  // Only the id and one key are set, so the rest of this device's text shows the defaults: settled
  // and announced are true, the counters and times are zero.
  g.device_id = 3;
  g.curve25519 = {9};
  u.gone.push_back(g);
  u.rekey_epoch = 1;
  EXPECT_EQ(*json::to_json(u),
            R"({"user_id":"@bob","devices":[{"device_id":7,"curve25519":[1,1],"ed25519":[],)"
            R"("sessions":[{"a":[1,2],"b":{"c":null}}],"settled":false,"unanswered":0,)"
            R"("unanswered_since_ms":0,"rekey":false,"rekeyed_at_ms":0,"announced":true,)"
            R"("inbound_seen":["s1"]}],"refreshed_at_ms":1700000000000,"stale":false,)"
            R"("replaced":2,"restore_answered":0,"resent":0,"orphaned":false,"left":[[3,[9]]],)"
            R"("gone":[{"device_id":3,"curve25519":[9],"ed25519":[],"sessions":[],"settled":true,)"
            R"("unanswered":0,"unanswered_since_ms":0,"rekey":false,"rekeyed_at_ms":0,)"
            R"("announced":true}],"rekey_epoch":1})");
}

// A pickle already in the writer's form is written as it is; any other form (spaces,
// escapes, other number forms, damage) is copied value by value as before. Either way the
// record reads back and writes again to the same text.
TEST(StoredUser, PicklesInTheWritersFormGoInAsTheyAre) {
  // The refused rows cover a negative number, a top level that is not an object, broken brackets,
  // misspelled literals and empty text. For two objects in a row only the first is written, so
  // {"a":1}{"b":2} becomes {"a":1}.
  struct Case {
    const char* pickle;
    const char* written;  // nullptr: the record cannot be written
  } cases[] = {
      {R"({"a":[1,20,255],"b":{"c":null},"d":"V1","e":[true,false],"f":{}})",
       R"({"a":[1,20,255],"b":{"c":null},"d":"V1","e":[true,false],"f":{}})"},
      {R"({"a":[0,10,100]})", R"({"a":[0,10,100]})"},
      {R"({"a": [1, 2]})", R"({"a":[1,2]})"},
      {R"({"a":"A"})", R"({"a":"A"})"},
      {"{\"a\":\"caf\xc3\xa9\"}", "{\"a\":\"caf\xc3\xa9\"}"},
      {R"({"a":-1})", nullptr},
      {R"({"a":1}{"b":2})", R"({"a":1})"},
      {R"([1,2])", nullptr},
      {R"({"a":[1})", nullptr},
      {R"({"a":nul})", nullptr},
      {R"({"a":truex})", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pickle);
    StoredUser u;
    u.user_id = "@bob";
    StoredDevice d;
    d.sessions.push_back(SessionPickle{crypto::SecretBytes::from_text(c.pickle)});
    u.devices.push_back(d);
    auto once = json::to_json(u);
    // One pickle that cannot be copied fails the write of the whole record; the session is not
    // silently left out.
    if (!c.written) {
      EXPECT_FALSE(once);
      continue;
    }
    ASSERT_TRUE(once);
    // The brackets around the expected text make sure that the session list holds this pickle and
    // nothing else.
    EXPECT_NE(once->find(std::string("\"sessions\":[") + c.written + "]"), std::string::npos)
        << *once;
    auto back = json::from_json<StoredUser>(*once);
    ASSERT_TRUE(back);
    // The written form must be stable: {"a": [1, 2]} becomes {"a":[1,2]} on the first write and
    // stays that way on the second.
    EXPECT_EQ(*json::to_json(*back), *once);
  }
}

// A session's own pickle goes in without the form check: in every state a session reaches
// (receiving chains, skipped keys, both ratchet kinds) its text must be what the checked
// copy would have written.
TEST(StoredUser, OwnSessionPicklesAreWrittenAsTheCheckedCopyWould) {
  auto alice = crypto::olm::Account::create();
  auto bob = crypto::olm::Account::create();
  bob.generate_one_time_keys(1);
  // The session uses up the one-time key generated above, so that key has to exist first.
  auto outbound = alice.create_outbound_session(bob.curve25519_key(), bob.one_time_keys()[0].key);
  ASSERT_TRUE(outbound);
  const std::vector<std::uint8_t> text{'h', 'i'};
  auto first = outbound->encrypt(text);
  auto second = outbound->encrypt(text);
  auto third = outbound->encrypt(text);
  // Creating the inbound session already consumes the first message. Decrypting the third one next
  // makes the receiver step over the second and store its key.
  auto inbound = bob.create_inbound_session(alice.curve25519_key(), first.bytes);
  ASSERT_TRUE(inbound);
  crypto::olm::Session& back = inbound->session;
  ASSERT_TRUE(back.decrypt(third));  // leaves the second one's key skipped
  // The answer gives this side a sending chain, and decrypting it gives the outbound side its
  // first receiving chain, so the two sessions reach the writer in different ratchet states.
  auto reply = back.encrypt(text);
  ASSERT_TRUE(outbound->decrypt(reply));
  (void)second;
  for (const crypto::olm::Session* session : {&*outbound, &back}) {
    StoredUser u;
    u.user_id = "@bob";
    StoredDevice d;
    // The second member marks the pickle as the session's own, which skips the form check. The
    // pickle is taken once and only the flag is cleared below, so both writes start from the same
    // bytes.
    d.sessions.push_back(SessionPickle{session->to_pickle(), true});
    u.devices.push_back(d);
    auto trusted = json::to_json(u);
    u.devices[0].sessions[0].own = false;
    auto checked = json::to_json(u);
    ASSERT_TRUE(trusted);
    ASSERT_TRUE(checked);
    EXPECT_EQ(*trusted, *checked);
  }
}

// Some values sit at the edge of their type or below zero: replaced is 4294967295, the largest
// 32-bit value, and rekeyed_at_ms is -1. A narrower or unsigned field on the way would change
// them.
TEST(UserRecord, RoundTripsDevicesSessionsAndBookkeeping) {
  UserRecord r = UserRecord::fresh("@bob");
  DeviceRecord d;
  d.device_id = 4;
  d.curve25519 = filled(32, 5);
  d.ed25519 = filled(32, 6);
  d.insert_session(some_session());
  d.insert_session(some_session());
  d.note_inbound("abc");
  d.unanswered = 3;
  d.unanswered_since_ms = 12;
  d.rekeyed_at_ms = -1;
  d.settled = true;
  d.announced = true;
  d.rekey = true;
  r.devices.push_back(std::move(d));
  DeviceRecord g;
  g.device_id = 9;
  g.curve25519 = filled(32, 7);
  g.insert_session(some_session());
  // A device moved to the gone list keeps its session as well as its keys; the count after reading
  // back checks that.
  r.keep_gone_keys(std::move(g));
  r.left = {{1, filled(32, 8)}};
  r.refreshed_at_ms = 99;
  r.replaced = 4294967295u;
  r.restore_answered = 1;
  r.resent = 2;
  r.stale = true;
  r.orphaned = true;

  const std::string text = r.to_json();
  auto back = UserRecord::from_bytes(text);
  ASSERT_TRUE(back) << back.error().text();
  // Equal text covers members with no check of their own, such as left and resent. It cannot
  // notice a member the writer forgets, because both texts would lack it, so the fields below are
  // compared directly.
  EXPECT_EQ(back->to_json(), text);
  ASSERT_EQ(back->devices.size(), 1u);
  const auto& bd = back->devices[0];
  ASSERT_EQ(bd.sessions.size(), 2u);
  // The session order has to survive, since the front of the list is the newest session.
  EXPECT_EQ(bd.sessions[0].session_id(), r.devices[0].sessions[0].session_id());
  EXPECT_EQ(bd.sessions[1].session_id(), r.devices[0].sessions[1].session_id());
  EXPECT_EQ(bd.inbound_seen, std::vector<std::string>{"abc"});
  EXPECT_TRUE(bd.confirmed());
  ASSERT_EQ(back->gone.size(), 1u);
  EXPECT_EQ(back->gone[0].sessions.size(), 1u);
  EXPECT_EQ(back->replaced, 4294967295u);
  EXPECT_TRUE(back->stale && back->orphaned);
}

// A live record is written straight in its stored form: the text must be the one the
// stored copy gives, for empty and full lists, texts that need escaping, and a session
// whose state moved after the last write.
TEST(UserRecord, WritesTheTextOfItsStoredForm) {
  // The id holds a quote, a backslash, a two-byte UTF-8 character and a newline, so both writers
  // must agree on what is escaped and what passes through.
  UserRecord full = UserRecord::fresh("@b\"o\\b\xC3\xA9\n");
  DeviceRecord d;
  d.device_id = 4;
  d.curve25519 = filled(32, 200);
  d.ed25519 = filled(32, 9);
  d.insert_session(some_session());
  d.insert_session(some_session());
  d.note_inbound("a\"b");
  d.note_inbound("plain");
  d.unanswered = 2;
  d.unanswered_since_ms = -5;
  d.rekey = true;
  full.devices.push_back(std::move(d));
  // This device has no Ed25519 key, sessions or inbound ids, so empty lists are written next to
  // the full ones of device 4.
  DeviceRecord bare;
  bare.device_id = 8;
  bare.curve25519 = {1};
  bare.settled = bare.announced = true;
  full.devices.push_back(std::move(bare));
  DeviceRecord g;
  g.device_id = 2;
  g.insert_session(some_session());
  full.keep_gone_keys(std::move(g));
  // The second entry has an empty key and must still be written as a pair.
  full.left = {{1, filled(32, 8)}, {3, {}}};
  full.refreshed_at_ms = 1700000000000;
  full.replaced = 1;
  full.resent = 7;
  full.stale = full.orphaned = true;
  full.rekey_epoch = 0;

  const std::string text = full.to_json();
  // There are two writers for one format: the direct one and the one that goes through stored(). A
  // member added to only one of them fails here.
  EXPECT_EQ(text, *json::to_json(full.stored()));
  auto back = UserRecord::from_bytes(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->to_json(), text);
  // Encrypting moves the sending chain forward and so changes the pickle. A writer that reused
  // session text from the earlier call would return the old state and fail the next check.
  full.devices[0].sessions[0].encrypt(std::vector<std::uint8_t>{'h', 'i'});
  const std::string moved = full.to_json();
  EXPECT_NE(moved, text);
  EXPECT_EQ(moved, *json::to_json(full.stored()));

  const UserRecord empty = UserRecord::fresh("@a");
  EXPECT_EQ(empty.to_json(), *json::to_json(empty.stored()));
}

TEST(UserRecord, OlderRecordsReadWithDefaultsAndTheEpochStepRenewsSessions) {
  // The old record below is written by hand but needs a real session pickle, so one is cut out of
  // a freshly written record.
  UserRecord with_session = UserRecord::fresh("@bob");
  DeviceRecord d;
  d.device_id = 1;
  d.curve25519 = filled(32, 1);
  d.insert_session(some_session());
  with_session.devices.push_back(std::move(d));
  std::string pickle = with_session.to_json();
  // The 11 is the length of "sessions": with its quotes and colon, so the cut starts at the
  // opening bracket. It ends before ,"settled", which relies on the member order fixed by the
  // golden test, and on there being a single device so that the first match is the right one.
  const auto from = pickle.find("\"sessions\":") + 11;
  const auto to = pickle.find(",\"settled\"");
  const std::string sessions = pickle.substr(from, to - from);

  // The text leaves out settled, announced, the counters, inbound ids, left, gone and the epoch,
  // which must all be optional on reading. The session list of device 2 is empty but present,
  // because that member is required.
  const std::string old = R"({"user_id":"@bob","devices":[{"device_id":1,"curve25519":)" +
                          bytes_json(32, 1) + R"(,"ed25519":)" + bytes_json(32, 2) +
                          R"(,"sessions":)" + sessions + R"(},{"device_id":2,"curve25519":[3],)"
                          R"("ed25519":[],"sessions":[]}],"refreshed_at_ms":5,"stale":false})";
  auto r = UserRecord::from_bytes(old);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->rekey_epoch, 0u);
  ASSERT_EQ(r->devices.size(), 2u);
  EXPECT_TRUE(r->devices[0].settled && r->devices[0].announced);
  EXPECT_TRUE(r->devices[0].confirmed());
  EXPECT_FALSE(r->devices[1].confirmed());  // no Ed25519 key
  EXPECT_TRUE(r->devices[1].inbound_seen.empty());
  EXPECT_TRUE(r->left.empty() && r->gone.empty());

  // The epoch step is tried on a copy, so r is still at epoch 0 for the other variant.
  UserRecord own = *r;
  // With true the epoch rises to 1 but device 1 is not marked, so its session stays in use.
  own.apply_rekey_epoch(true);
  EXPECT_EQ(own.rekey_epoch, 1u);
  EXPECT_FALSE(own.devices[0].rekey);

  // With false the same step marks for renewal the device that holds a session.
  r->apply_rekey_epoch(false);
  EXPECT_EQ(r->rekey_epoch, 1u);
  EXPECT_TRUE(r->devices[0].rekey);
  EXPECT_FALSE(r->devices[1].rekey);  // nothing to renew
  // Device 1 still has its session, but the rekey mark makes it count as a device without one.
  // Device 2 is there because it has none.
  EXPECT_EQ(UserRecord::without_session(r->devices), (std::vector<std::uint32_t>{1, 2}));

  // A record already at epoch 1 is left alone.
  r->devices[0].rekey = false;
  r->apply_rekey_epoch(false);
  EXPECT_FALSE(r->devices[0].rekey);
}

TEST(UserRecord, UnknownMembersAreIgnored) {
  // Unknown members stand first, inside a device and last, one of them nested. The spaces after
  // the closing brace are accepted too, unlike the trailing letter in the next test.
  auto r = UserRecord::from_bytes(
      R"({"x":{"deep":[1,{"y":null}]},"user_id":"@a","devices":[{"device_id":1,"future":true,)"
      R"("curve25519":[1],"ed25519":[],"sessions":[]}],"refreshed_at_ms":0,"stale":true,"z":"q"}  )");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->user_id, "@a");
  EXPECT_TRUE(r->stale);
  EXPECT_EQ(r->devices.size(), 1u);
}

TEST(UserRecord, MalformedAndHostileRecordsAreRefused) {
  const std::string device = R"({"device_id":1,"curve25519":[1],"ed25519":[],"sessions":[]})";
  // The extra text goes in just before the closing brace, so a case can add a member or repeat
  // one, such as a second "stale".
  auto user = [&](const std::string& devices, const std::string& extra = "") {
    return R"({"user_id":"@a","devices":)" + devices + R"(,"refreshed_at_ms":0,"stale":false)" +
           extra + "}";
  };
  // The unchanged template must be accepted first; otherwise the cases built from it could be
  // refused for a fault in the template itself.
  ASSERT_TRUE(UserRecord::from_bytes(user("[" + device + "]")));
  // Number cases sit just outside the range: 256 for a byte and 4294967296, which is 2^32, for an
  // id. The pickle {"a":1} is valid JSON that StoredUser can hold, and it is refused here because
  // a UserRecord has to turn it into a live session. The 200 open brackets show that nesting is
  // limited even inside a member that is otherwise ignored.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"repeated user member", user("[]", R"(,"stale":true)")},
      {"repeated device member",
       user(R"([{"device_id":1,"device_id":2,"curve25519":[1],"ed25519":[],"sessions":[]}])")},
      {"missing required user member", R"({"user_id":"@a","devices":[],"stale":false})"},
      {"missing required device member", user(R"([{"device_id":1,"curve25519":[1],"ed25519":[]}])")},
      {"byte above 255", user(R"([{"device_id":1,"curve25519":[256],"ed25519":[],"sessions":[]}])")},
      {"negative device id", user(R"([{"device_id":-1,"curve25519":[],"ed25519":[],"sessions":[]}])")},
      {"device id beyond 32 bits",
       user(R"([{"device_id":4294967296,"curve25519":[],"ed25519":[],"sessions":[]}])")},
      {"wrong type", user("[" + device + "]", R"(,"orphaned":1)")},
      {"key as text", user(R"([{"device_id":1,"curve25519":"AQ==","ed25519":[],"sessions":[]}])")},
      {"pickle that is not a session",
       user(R"([{"device_id":1,"curve25519":[1],"ed25519":[],"sessions":[{"a":1}]}])")},
      {"pickle that is not an object",
       user(R"([{"device_id":1,"curve25519":[1],"ed25519":[],"sessions":[1]}])")},
      {"left entry of three", user("[]", R"(,"left":[[1,[2],3]])")},
      {"left entry of one", user("[]", R"(,"left":[[1]])")},
      {"trailing text", user("[]") + "x"},
      {"truncated", user("[]").substr(0, 30)},
      {"not an object", "42"},
      {"deep nesting in an unknown member", "{\"q\":" + std::string(200, '[') + std::string(200, ']') + "}"},
      {"empty", ""},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(UserRecord::from_bytes(text)) << name;
  }
}

TEST(DeviceRecord, SessionListKeepsTheNewestFiveAndInboundIdsTheNewest64) {
  DeviceRecord d;
  std::vector<std::string> ids;
  // A new session goes to the front, so its id is read there right after the insert. After six
  // inserts the list runs from ids[5] to ids[1].
  for (int i = 0; i < 6; ++i) {
    d.insert_session(some_session());
    ids.push_back(d.sessions.front().session_id());
  }
  ASSERT_EQ(d.sessions.size(), 5u);
  EXPECT_EQ(d.sessions.front().session_id(), ids[5]);
  EXPECT_EQ(d.sessions.back().session_id(), ids[1]);  // the first one was dropped

  // Inbound ids grow at the back, the opposite of sessions. Of 70 ids the oldest 70 - 64 = 6 are
  // dropped, id0 to id5, so the list begins with id6.
  for (int i = 0; i < 70; ++i) d.note_inbound("id" + std::to_string(i));
  ASSERT_EQ(d.inbound_seen.size(), 64u);
  EXPECT_EQ(d.inbound_seen.front(), "id6");
  EXPECT_EQ(d.inbound_seen.back(), "id69");
}

TEST(UserRecord, GoneListHoldsEightOnePerIdNewestLast) {
  UserRecord r = UserRecord::fresh("@a");
  // Nine devices go into eight places, so id 1 is pushed out and id 2 becomes the oldest.
  for (std::uint32_t id = 1; id <= 9; ++id) {
    DeviceRecord d;
    d.device_id = id;
    r.keep_gone_keys(d);
  }
  ASSERT_EQ(r.gone.size(), 8u);
  EXPECT_EQ(r.gone.front().device_id, 2u);
  DeviceRecord again;
  again.device_id = 4;
  again.curve25519 = {1};
  // Id 4 is already in the full list. Its old entry is replaced and not kept beside the new one,
  // so nothing else is pushed out; the entry moves to the end and carries the new key.
  r.keep_gone_keys(again);
  ASSERT_EQ(r.gone.size(), 8u);
  EXPECT_EQ(r.gone.back().device_id, 4u);
  EXPECT_EQ(r.gone.back().curve25519, std::vector<std::uint8_t>{1});
  EXPECT_EQ(std::count_if(r.gone.begin(), r.gone.end(),
                          [](const DeviceRecord& d) { return d.device_id == 4; }),
            1);
}

TEST(UserRecord, QuestionsAskedOfTheDeviceList) {
  // The three devices differ in what they lack: the first has no session, the second no Ed25519
  // key, and the third an Ed25519 key one byte too short.
  std::vector<DeviceRecord> list(3);
  list[0].device_id = 1;
  list[0].curve25519 = filled(32, 1);
  list[0].ed25519 = filled(32, 2);
  list[0].settled = list[0].announced = true;
  list[1].device_id = 2;
  list[1].curve25519 = filled(32, 3);  // no Ed25519 key yet
  list[1].settled = list[1].announced = true;
  list[1].insert_session(some_session());
  list[2].device_id = 3;
  list[2].curve25519 = filled(32, 4);
  list[2].ed25519 = filled(31, 5);

  EXPECT_TRUE(UserRecord::confirmed(list, 1, filled(32, 1)));
  auto off_by_one = filled(32, 1);
  // Only the last byte differs, so a comparison that stopped early would wrongly confirm the
  // device.
  off_by_one[31] = 2;
  EXPECT_FALSE(UserRecord::confirmed(list, 1, off_by_one));
  // The id and the Curve25519 key both match here; the missing Ed25519 key alone prevents
  // confirmation.
  EXPECT_FALSE(UserRecord::confirmed(list, 2, filled(32, 3)));
  EXPECT_FALSE(UserRecord::confirmed(list, 9, filled(32, 1)));

  // Lacking a usable Ed25519 key does not matter for this question: device 2 is left out because
  // it has a session, and device 3 is listed because it has none.
  EXPECT_EQ(UserRecord::without_session(list), (std::vector<std::uint32_t>{1, 3}));
  const auto keys = UserRecord::device_keys(list);
  ASSERT_EQ(keys.size(), 1u);  // the short and the missing Ed25519 keys are skipped
  // An entry joins both keys, the Ed25519 key in bytes 0 to 31 and the Curve25519 key from byte 32
  // on. For device 1 that gives 2 at index 0 and 1 at index 32.
  EXPECT_EQ(keys[0][0], 2);
  EXPECT_EQ(keys[0][32], 1);
}

}  // namespace
}  // namespace orlind::messenger::devices
