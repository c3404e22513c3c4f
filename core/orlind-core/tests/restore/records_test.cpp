// The peer-assisted restore's records in a real store file: what noting does at its limits and
// after its window, the forms a record is read in and the ones that are refused, the asks of
// restoring peers and the replies to this device's asks, with every limit they are held to.
#include "messenger/pipelines/restore/records.h"

#include <gtest/gtest.h>

#include "backup_content.pb.h"
#include "messenger/pipelines/restore/replies.h"
#include "store/store_test_support.h"
#include "store/tables.h"

namespace orlind::messenger::restore {
namespace {

using store::testing::bytes;
using store::testing::open_ok;
using store::testing::TempDir;

constexpr std::string_view kMe = "u-me";
constexpr std::int64_t kStart = 1'700'000'000'000;

// Works on the restore functions with a bare store and explicit times, without the messenger's
// shared state. Tests look at the result both through load() and as the raw stored text, because
// several rules are about the record not being rewritten.
class Restore : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after dir because its initializer needs the folder; it is also closed before the
  // folder goes away.
  store::Store db = open_ok(dir.file("s.db"));

  // Replaces the whole stored record, so a test can begin afresh halfway through. The start time
  // is set to kStart whatever the caller passed.
  void start(Requester s = {}) {
    s.started_ms = kStart;
    ASSERT_TRUE(save(db, s));
  }
  Requester state() {
    auto s = load(db);
    EXPECT_TRUE(s && *s);
    return s && *s ? **s : Requester{};
  }
  // True means that at least one user was new and the record was saved. The default time lies 1 ms
  // after the start, well inside the window.
  bool noted(std::vector<std::string> users, bool group = false, std::int64_t now = kStart + 1) {
    auto r = note(db, kMe, users, group, now);
    EXPECT_TRUE(r) << r.error().message();
    return r && *r;
  }
  std::string raw(std::string_view key) {
    auto v = db.meta(key);
    return v && *v ? store::testing::text_of(**v) : std::string();
  }
};

TEST_F(Restore, NotingSkipsOwnGroupAndKnownIdsAndStopsAtItsLimits) {
  EXPECT_FALSE(noted({"a"}));  // no restore runs
  start();
  EXPECT_FALSE(noted({"", std::string(kMe), "g:0011"}));
  EXPECT_TRUE(noted({"c", "a", "c"}));
  // The two lists order the same users differently: asked is kept sorted, the queue in order of
  // arrival, and the repeated "c" appears once in each.
  EXPECT_EQ(state().asked, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(state().queue, (std::vector<std::string>{"c", "a"}));
  const std::string before = raw(kStateKey);
  EXPECT_FALSE(noted({"a"}));
  EXPECT_EQ(raw(kStateKey), before);  // nothing saved

  Requester full;
  // Counting from 1000 gives every name four digits, so the list is already in the ascending order
  // that load() insists on.
  for (int i = 0; i < 299; ++i) full.asked.push_back("p" + std::to_string(1000 + i));
  start(full);
  // With 299 users asked there is room for one more: x1 is taken, x2 and x3 are dropped, and the
  // call still reports a change.
  EXPECT_TRUE(noted({"x1", "x2", "x3"}));
  EXPECT_EQ(state().asked.size(), 300u);
  EXPECT_EQ(state().queue, std::vector<std::string>{"x1"});

  Requester groups;
  // Group members have a limit of their own. At 150 they are refused, while users noted from
  // elsewhere still get in.
  groups.group_asks = 150;
  start(groups);
  EXPECT_FALSE(noted({"m1", "m2"}, true));
  EXPECT_TRUE(noted({"m1", "m2"}, false));

  start();
  // The end of the window is exclusive: exactly at its length it is too late, one millisecond
  // earlier is in time.
  EXPECT_FALSE(noted({"late"}, false, kStart + kNoteWindowMs));
  EXPECT_TRUE(noted({"late"}, false, kStart + kNoteWindowMs - 1));
}

TEST_F(Restore, RecordsReadInBothFormsAndRefuseEverythingElse) {
  start();
  EXPECT_EQ(raw(kStateKey), R"({"started_ms":1700000000000,"asked":[],"queue":[],"group_asks":0,)"
                            R"("parts":{},"groups":[],"last_release_ms":0})");
  // The flag says whether load() accepts the text. The array form needs exactly seven elements, so
  // six or eight are refused. The object form tolerates an unknown key such as "x", but not a
  // missing or repeated one. In a group's bytes 256 is refused, since it does not fit a byte.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"([5,["a","b"],["b"],1,{"a":2},[["a",[8,1]]],9])", true},
      {R"( {"started_ms":5,"asked":[],"queue":[],"group_asks":0,"parts":{},"groups":[],"last_release_ms":0,"x":[1]} )",
       true},
      {R"({"started_ms":5,"asked":[],"queue":[],"group_asks":0,"parts":{},"groups":[]})", false},
      {R"({"started_ms":5,"started_ms":6,"asked":[],"queue":[],"group_asks":0,"parts":{},"groups":[],"last_release_ms":0})",
       false},
      {R"([5,[],[],0,{},[]])", false},
      {R"([5,[],[],0,{},[],0,1])", false},
      {R"([5,["b","a"],[],0,{},[],0])", false},  // "asked" out of order
      {R"([5,[],[],0,{"a":1,"a":2},[],0])", false},
      {R"([5,[],[],0,{},[["a",[256]]],0])", false},
      {R"([5,[],[],0,{},[["a"]],0])", false},
      {R"([5,[],[],0,{},[],0] x)", false},
      {"null", false},
  };
  for (const auto& [text, ok] : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(db.set_meta(kStateKey, bytes(text)));
    auto s = load(db);
    if (ok) {
      ASSERT_TRUE(s && *s);
      EXPECT_EQ((*s)->started_ms, 5);
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message(), "stored value failed to decrypt or decode: restore state");
      // A refused record is not replaced by an empty one, so reading never destroys it.
      EXPECT_EQ(raw(kStateKey), text);  // left as it was
    }
  }
  auto positional = load(db);
  ASSERT_TRUE(db.set_meta(kStateKey, bytes(R"([5,["a","b"],["b"],1,{"a":2},[["a",[8,1]]],9])")));
  positional = load(db);
  ASSERT_TRUE(positional && *positional);
  EXPECT_EQ((*positional)->groups, (std::vector<ReturnedGroup>{{"a", {8, 1}}}));
  // Both "a" and "b" were asked, but only "a" has counted parts and a returned group, and only "a"
  // is a target.
  EXPECT_EQ(profile_targets(**positional), std::vector<std::string>{"a"});
}

TEST_F(Restore, AsksAreOnePerUserAtMostFiftyAndReturnedInFront) {
  EXPECT_TRUE(*on_request(db, "b", 1, 10));
  // The second ask does not update the first: the stored list below still shows device 1 and time
  // 10.
  EXPECT_FALSE(*on_request(db, "b", 2, 11));  // the same user from another device
  EXPECT_TRUE(*on_request(db, "c", 1, 12));
  EXPECT_EQ(raw(kAsksKey),
            R"([{"user":"b","device":1,"since_ms":10},{"user":"c","device":1,"since_ms":12}])");
  ASSERT_TRUE(return_asks(db, {{"a", 3, 1, 2}, {"b", 4, 2}}));
  auto list = load_json(db);
  ASSERT_TRUE(list && *list);
  // The returned ask for "b" takes the place of the stored one, bringing device 4 and time 2 with
  // it. "c" was not returned and moves behind both.
  EXPECT_EQ(**list, (std::vector<Ask>{{"a", 3, 1, 2}, {"b", 4, 2}, {"c", 1, 12}}));
  // A failed handling is counted in the stored form; an ask without one is written as before.
  EXPECT_EQ(raw(kAsksKey), R"([{"user":"a","device":3,"since_ms":1,"failures":2},)"
                           R"({"user":"b","device":4,"since_ms":2},)"
                           R"({"user":"c","device":1,"since_ms":12}])");

  std::vector<Ask> sixty;
  // Sixty returned asks in front of the three stored ones are cut from the back to fifty, leaving
  // r0 to r49. The stored asks fall away, and a new user is then refused because the list is full.
  for (int i = 0; i < 60; ++i) sixty.push_back({"r" + std::to_string(i), 1, 0});
  ASSERT_TRUE(return_asks(db, sixty));
  list = load_json(db);
  ASSERT_EQ((*list)->size(), 50u);
  EXPECT_EQ((*list)->back().user, "r49");
  EXPECT_FALSE(*on_request(db, "new", 1, 0));

  // The entry lacks since_ms. The whole list counts as unreadable and the request fails, instead
  // of being added to a list that was only partly understood.
  ASSERT_TRUE(db.set_meta(kAsksKey, bytes(R"([{"user":"a","device":1}])")));
  auto bad = on_request(db, "z", 1, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "stored value failed to decrypt or decode: restore state");
}

TEST_F(Restore, RepliesCountPartsKeepGroupsAndTheFirstHint) {
  v1::RestoreReply empty;
  auto ignored = on_reply(db, "a", empty, kStart);  // no restore runs
  ASSERT_TRUE(ignored);
  EXPECT_FALSE(ignored->taken);
  Requester s;
  s.asked = {"a", "b"};
  start(s);
  EXPECT_FALSE(on_reply(db, "stranger", empty, kStart)->taken);
  EXPECT_FALSE(on_reply(db, "a", empty, kStart + kReplyWindowMs + 1)->taken);
  // Here the last moment still counts, unlike the window for noting users, which ends one
  // millisecond sooner. Even an empty reply is counted as a part.
  EXPECT_TRUE(on_reply(db, "a", empty, kStart + kReplyWindowMs)->taken);
  EXPECT_EQ(state().parts.at("a"), 1u);
  // Adds 31 replies to the one already counted, which reaches the limit of 32. The next is not
  // taken and the count stays put.
  for (int i = 1; i < 32; ++i) ASSERT_TRUE(on_reply(db, "a", empty, kStart)->taken);
  EXPECT_FALSE(on_reply(db, "a", empty, kStart)->taken);  // the 33rd
  EXPECT_EQ(state().parts.at("a"), 32u);

  // The chat comes back once; a group is kept only with a signed state.
  v1::RestoreReply chat;
  chat.set_has_chat(true);
  auto first = on_reply(db, "b", chat, kStart);
  ASSERT_TRUE(first && first->restored_line);
  EXPECT_EQ(first->restored_line->peer, "b");
  EXPECT_FALSE(on_reply(db, "b", chat, kStart)->restored_line);
  v1::RestoreReply group;
  group.mutable_group()->set_name("no state");
  // The reply is reported as carrying a group even though nothing is stored for it, so the flag
  // alone does not mean that a group was kept.
  EXPECT_TRUE(on_reply(db, "b", group, kStart)->carried_group);
  EXPECT_TRUE(state().groups.empty());
  group.mutable_group()->set_signed_state("state");
  ASSERT_TRUE(on_reply(db, "b", group, kStart));
  ASSERT_EQ(state().groups.size(), 1u);
  EXPECT_EQ(state().groups[0].first, "b");

  // The profile hint: trimmed and cut name, a picture only when it looks like a JPEG.
  v1::RestoreReply yours;
  yours.mutable_your_profile()->set_display_name("");
  yours.mutable_your_profile()->set_avatar_jpeg("\xff\xd8\xff");
  // An empty name together with these three picture bytes leaves no hint behind, so the place
  // stays free for a later reply.
  ASSERT_TRUE(on_reply(db, "b", yours, kStart));
  EXPECT_FALSE(*db.meta(kHintKey));
  // Trimming comes before cutting: the spaces go first, then the 70 letters are cut to 64. The
  // picture has 3 + 49,150 = 49,153 bytes, one more than 48 KiB, and is left out although it
  // starts like a JPEG; the name is kept without it.
  yours.mutable_your_profile()->set_display_name("  " + std::string(70, 'n') + "  ");
  yours.mutable_your_profile()->set_avatar_jpeg("\xff\xd8\xff" + std::string(49'150, 'j'));
  ASSERT_TRUE(on_reply(db, "b", yours, kStart));
  v1::ProfileUpdate hint;
  ASSERT_TRUE(hint.ParseFromString(raw(kHintKey)));
  EXPECT_EQ(hint.display_name(), std::string(64, 'n'));
  EXPECT_TRUE(hint.avatar_jpeg().empty());
  yours.mutable_your_profile()->set_display_name("later");
  ASSERT_TRUE(on_reply(db, "b", yours, kStart));
  ASSERT_TRUE(hint.ParseFromString(raw(kHintKey)));
  EXPECT_EQ(hint.display_name(), std::string(64, 'n'));  // the first one wins
}

TEST_F(Restore, StartingNotesTheKnownPeersOnce) {
  // The third peer is the account's own id, which must not end up among the users to ask.
  for (const char* peer : {"c", "b", "u-me"}) {
    store::StoredMessage m;
    m.id = std::string("00000000-0000-4000-8000-00000000000") + peer[0];
    m.peer = peer;
    m.text = "hi";
    ASSERT_TRUE(store::messages(db).insert(m));
  }
  auto started = begin(db, kMe, kStart);
  ASSERT_TRUE(started && *started);
  const Requester s = state();
  EXPECT_EQ(s.started_ms, kStart);
  EXPECT_EQ(s.asked, (std::vector<std::string>{"b", "c"}));
  // Only the size is checked, so the test does not depend on the order in which the peers are
  // queued.
  EXPECT_EQ(s.queue.size(), 2u);
  const std::string before = raw(kStateKey);
  // A second start reports false and rewrites nothing, so the original start time stands and the
  // windows measured from it are not extended.
  auto again = begin(db, kMe, kStart + 5);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(raw(kStateKey), before);
}

}  // namespace
}  // namespace orlind::messenger::restore
