// The own profile as it is stored and sent, over a real store; and the about text's cleaning.
#include "messenger/features/own_profile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/pipelines/restore/records.h"
#include "messenger/records/profile_stub.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace orlind::messenger::profiles {
namespace {

// Runs the about-text cleaner on fixed strings and saves profiles into a real database, comparing
// what is stored with what is queued for sending. save_and_publish does both halves: my_profile
// reads back the stored one, and the fixture's queued() decodes the outbox rows. The messages,
// chats and restore state that a test writes first decide who the recipients are. Nothing is sent;
// the outbox is where the checks end.
TEST(CleanAbout, OneLineOfAtMost140Characters) {
  // 140 letters of two bytes each, 280 bytes in all: the limit counts characters, since a limit in
  // bytes would cut this text in half.
  const std::string e140 = [] {
    std::string s;
    for (int i = 0; i < 140; ++i) s += "\xC3\xA9";
    return s;
  }();
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"  two \n\n words  ", "two words"},
      {"a\xE2\x80\x83" "b", "a b"},  // a Unicode space between
      {std::string(200, 'x'), std::string(140, 'x')},
      {e140 + "tail", e140},
      // The cut falls on a space, which goes too.
      {std::string(139, 'x') + " yz", std::string(139, 'x')},
      // Bytes that are not UTF-8 stay visible as replacement characters, never as raw bytes.
      {"ok\xFF\xFE!", "ok\xEF\xBF\xBD\xEF\xBF\xBD!"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_about(c.in), c.out) << c.in;
}

class OwnProfileStore : public ::testing::Test {
 protected:
  // Gives the chat with this peer one message, which is what makes the peer a recipient. The
  // ASSERT ends only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  void message_with(const std::string& peer) {
    store::StoredMessage m;
    m.id = util::Uuid::now_v7().to_string();
    m.peer = peer;
    m.sent_at = 1000;
    m.outgoing = true;
    m.text = "hi";
    ASSERT_TRUE(store::messages(db).insert(m));
  }
  // Pairs each recipient with the decoded profile, in the order of the outbox rows. Content of any
  // other kind in the outbox fails the test.
  std::vector<std::pair<std::string, v1::ProfileUpdate>> queued() {
    std::vector<std::pair<std::string, v1::ProfileUpdate>> out;
    for (const auto& row : store::testing::outbox_rows(db)) {
      v1::Content c;
      EXPECT_TRUE(c.ParseFromArray(row.item.content.data(),
                                   static_cast<int>(row.item.content.size())));
      EXPECT_TRUE(c.has_profile_update());
      out.emplace_back(row.item.peer_user_id, c.profile_update());
    }
    return out;
  }

  // Declared before the store: the folder exists when the database is opened in it, and the
  // database is closed before the folder goes.
  test_support::TempDir dir;
  store::Store db = store::testing::open_ok(dir.file("s.db"));
};

TEST_F(OwnProfileStore, GoesToOwnDevicesAndPeersWithMessagesOnly) {
  ASSERT_NO_FATAL_FAILURE(message_with("@bob"));
  ASSERT_NO_FATAL_FAILURE(message_with("g:group"));
  ASSERT_TRUE(store::chats(db).ensure("@quiet"));  // a chat without messages
  v1::ProfileUpdate p;
  p.set_display_name("Alice");
  p.set_updated_at_ms(5);
  ASSERT_TRUE(save_and_publish(db, "@alice", p));

  auto stored = my_profile(db);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->display_name(), "Alice");
  std::set<std::string> to;
  for (const auto& [peer, sent] : queued()) {
    to.insert(peer);
    EXPECT_EQ(sent.display_name(), "Alice");
  }
  // The group is left out although it has a message, and "@quiet" because it has none. "@alice" is
  // the own account, there for the other devices.
  EXPECT_EQ(to, (std::set<std::string>{"@alice", "@bob"}));
}

TEST_F(OwnProfileStore, TheSavedChatGetsACopyOfItsOwnAndTheOwnDevicesComeLast) {
  ASSERT_NO_FATAL_FAILURE(message_with("@alice"));
  ASSERT_NO_FATAL_FAILURE(message_with("@bob"));
  v1::ProfileUpdate p;
  p.set_display_name("Alice");
  ASSERT_TRUE(save_and_publish(db, "@alice", p));
  const auto sent = queued();
  // One row for the chat with oneself, one for "@bob" and one for the own devices. The first and
  // last share the address "@alice", so a multiset is needed to count them.
  ASSERT_EQ(sent.size(), 3u);
  std::multiset<std::string> to;
  for (const auto& item : sent) to.insert(item.first);
  EXPECT_EQ(to.count("@alice"), 2u);
  EXPECT_EQ(to.count("@bob"), 1u);
  EXPECT_EQ(sent.back().first, "@alice");
}

// The limit is measured on the content as it goes out: exactly at it the thumbnails stay.
TEST_F(OwnProfileStore, ThumbnailsGoOnlyWhenTheSentContentPassesTheLimit) {
  // The two thumbnails take 63,200 bytes together; the name's length then tunes the total byte by
  // byte.
  auto sized = [](std::size_t name_chars) {
    v1::ProfileUpdate p;
    p.set_display_name(std::string(name_chars, 'n'));
    for (int i = 0; i < 2; ++i) {
      auto* photo = p.add_photos();
      photo->set_photo_id(std::string(16, static_cast<char>('a' + i)));
      photo->set_thumbnail(std::string(31'600, 't'));
    }
    return p;
  };
  // Builds the content the way it is queued, so the wrapping around the profile is part of the
  // measured size.
  auto sent_size = [](const v1::ProfileUpdate& p) {
    v1::Content c;
    *c.mutable_profile_update() = p;
    return outbound::outbox_item("@alice", c, false, false).content.size();
  };
  std::size_t fit = 1;
  while (sent_size(sized(fit)) < kProfileContentLimit) ++fit;
  // A length prefix in the encoding can grow along with the name and make the size jump by more
  // than one byte. This makes sure the search hit the limit exactly and did not step over it.
  ASSERT_EQ(sent_size(sized(fit)), kProfileContentLimit);
  for (const auto& [chars, kept] : {std::pair{fit, true}, std::pair{fit + 1, false}}) {
    auto p = sized(chars);
    store::Store fresh = store::testing::open_ok(dir.file("f" + std::to_string(chars) + ".db"));
    ASSERT_TRUE(save_and_publish(fresh, "@alice", p));
    // The caller's own object is changed too: p loses its thumbnails along with the stored copy.
    EXPECT_EQ(p.photos(0).thumbnail().empty(), !kept) << chars;
    auto stored = my_profile(fresh);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->photos(1).thumbnail().empty(), !kept) << chars;
  }
}

TEST_F(OwnProfileStore, ThumbnailsStayHomeWhenTheProfileWouldNotFitOneContent) {
  v1::ProfileUpdate p;
  p.set_display_name("Alice");
  for (int i = 0; i < 3; ++i) {
    auto* photo = p.add_photos();
    photo->set_photo_id(std::string(16, static_cast<char>('a' + i)));
    // Three of these come to 90,000 bytes, too much for one content.
    photo->set_thumbnail(std::string(30'000, 'x'));
  }
  ASSERT_TRUE(save_and_publish(db, "@alice", p));
  auto stored = my_profile(db);
  ASSERT_TRUE(stored && *stored);
  ASSERT_EQ((*stored)->photos_size(), 3);
  // Only the thumbnails are cleared; the three photo entries remain, both here and in the queued
  // copy.
  for (const auto& photo : (*stored)->photos()) EXPECT_TRUE(photo.thumbnail().empty());
  auto sent = queued();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second.photos_size(), 3);
}

// A young peer-assisted restore adds the contacts it has already asked (not those still
// queued), each once and never the own account again; from its fourteenth day on, none.
TEST_F(OwnProfileStore, ARecentRestoreAlsoReachesTheContactsItAsked) {
  ASSERT_NO_FATAL_FAILURE(message_with("@bob"));
  ASSERT_TRUE(store::chats(db).ensure("@carol"));  // a chat without messages
  const std::int64_t day = 86'400'000;
  // "@bob" has a message and was also asked but appears once, "@dave" is still in the queue, and
  // "@alice" gets just the row for the own devices. At exactly kNoteWindowMs the extra contacts
  // are already gone. The case before it keeps a minute of slack because the age is measured on
  // the real clock, which moves on during the test.
  const struct {
    const char* name;
    std::int64_t age_ms;
    std::multiset<std::string> to;
  } cases[] = {
      {"thirteen days", 13 * day, {"@alice", "@bob", "@carol", "@erin"}},
      {"a minute short of fourteen days",
       restore::kNoteWindowMs - 60'000,
       {"@alice", "@bob", "@carol", "@erin"}},
      {"fourteen days", restore::kNoteWindowMs, {"@alice", "@bob"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so rows left by the case before would be counted again.
    for (const auto& row : store::testing::outbox_rows(db))
      ASSERT_TRUE(store::outbox(db).remove(row.n));
    restore::Requester r;
    r.started_ms = util::now_ms() - c.age_ms;
    r.asked = {"@alice", "@bob", "@carol", "@dave", "@erin"};
    r.queue = {"@dave"};
    ASSERT_TRUE(restore::save(db, r));
    v1::ProfileUpdate p;
    p.set_display_name("Alice");
    ASSERT_TRUE(save_and_publish(db, "@alice", p));
    std::multiset<std::string> to;
    for (const auto& item : queued()) to.insert(item.first);
    EXPECT_EQ(to, c.to);
  }
}

TEST_F(OwnProfileStore, AnUnreadableRestoreStateFailsTheSaveAndTheCallerKeepsNothing) {
  ASSERT_NO_FATAL_FAILURE(message_with("@bob"));
  // Valid JSON, but not a state that can be decoded, so the save fails while it works out the
  // recipients.
  ASSERT_TRUE(db.set_meta(restore::kStateKey, store::testing::bytes("[1,2]")));
  v1::ProfileUpdate p;
  p.set_display_name("Alice");
  // The transaction undoes what the failed save had written, which is why neither a profile nor an
  // outbox row is found below.
  auto saved = db.atomically([&](store::Store& s) { return save_and_publish(s, "@alice", p); });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), store::StoreError::corrupt(restore::kDecodeText));
  auto stored = my_profile(db);
  ASSERT_TRUE(stored);
  EXPECT_FALSE(*stored);
  EXPECT_TRUE(queued().empty());
}

TEST_F(OwnProfileStore, ContactsLeaveOutTheOwnAccountAndShowTheChosenNameFirst) {
  ASSERT_TRUE(store::contacts(db).set_phone("@alice", "+1555"));
  ASSERT_TRUE(store::contacts(db).set_phone("@zed", "+1556"));
  ASSERT_TRUE(store::contacts(db).set_phone("@bob", "+1557"));
  ASSERT_TRUE(store::contacts(db).set_peer_name("@zed", std::string_view("Anna")));
  auto list = list_contacts(db, "@alice");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // By user id "@bob" would come before "@zed"; the contact with a name goes ahead of the one
  // without.
  EXPECT_EQ((*list)[0].user_id, "@zed");
  EXPECT_EQ((*list)[0].name, "Anna");
  EXPECT_EQ((*list)[1].user_id, "@bob");
  // A missing name stays empty and is not filled in with the id or the phone number.
  EXPECT_FALSE((*list)[1].name.has_value());
  EXPECT_EQ((*list)[1].phone, "+1557");
}

}  // namespace
}  // namespace orlind::messenger::profiles
