// Chat rows: the chat list, settings, flags and pins.

#include "store/store_test_support.h"
#include "store/tables.h"
#include "util/encoding.h"

namespace orlind::store {
namespace {

using testing::open_ok;
using testing::RawDb;
using testing::TempDir;

// Expected previews such as "text of c2" rest on the text that testing::message() builds from the
// id, so an id chosen here also decides what last_text must read.
StoredMessage msg(std::string id, std::string peer, std::int64_t at, bool outgoing = false) {
  return testing::message(std::move(id), std::move(peer), at, outgoing);
}

class ChatRows : public testing::StoreFixture {
 protected:
  // Rows are found by the tag that the store's keys derive from the peer, since the peer column
  // itself holds a sealed value that SQL can't compare with a name. SQLite's hex() gives capitals,
  // so upper() makes the match hold whichever case to_hex() returns. The leading space lets the
  // clause be appended straight to a statement.
  std::string where(const std::string& peer) {
    return " WHERE hex(tag) = upper('" + util::to_hex(store.keys().tag(peer)) + "')";
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and so can't stand in a
  // function that returns one. A failed read is reported here and then yields an empty list, so
  // callers check the size before they index.
  std::vector<StoredChat> list() {
    auto chats = store::chats(store).all();
    EXPECT_TRUE(chats) << chats.error().message();
    return chats.value_or(std::vector<StoredChat>{});
  }
};

// Chats go by newest message first: carol and bob share the time 20 and alice has 10. The flags
// set for dave create a chat row without a message, so all() gives three chats while peers() gives
// four.
TEST_F(ChatRows, ListOrderPreviewAndTies) {
  insert(msg("a1", "alice", 10));
  insert(msg("b1", "bob", 20, true));
  insert(msg("c1", "carol", 20));
  insert(msg("c2", "carol", 20));
  ASSERT_TRUE(
      store::chats(store).set_flags("dave", true, std::nullopt, std::nullopt));  // no messages
  const auto chats = list();
  ASSERT_EQ(chats.size(), 3u);
  EXPECT_EQ(chats[0].peer, "carol");
  EXPECT_EQ(chats[0].last_text, "text of c2");
  EXPECT_EQ(chats[0].unread, 2u);
  // An incoming message has no sending status, so the field holds the no_value marker; bob's
  // outgoing message below starts as sending.
  EXPECT_EQ(chats[0].last_status, no_value);
  EXPECT_EQ(chats[1].peer, "bob");
  EXPECT_TRUE(chats[1].last_outgoing);
  EXPECT_EQ(chats[1].last_status, status_code(MessageStatus::sending));
  EXPECT_EQ(chats[2].peer, "alice");
  EXPECT_EQ(chats[2].last_at_ms, 10);

  auto peers = store::chats(store).peers();
  ASSERT_TRUE(peers);
  // The test relies on no order from peers(), so the names are sorted before they are compared.
  std::sort(peers->begin(), peers->end());
  EXPECT_EQ(*peers, (std::vector<std::string>{"alice", "bob", "carol", "dave"}));
  EXPECT_TRUE(store::chats(store).flags("dave")->muted);
}

// Whatever order they came in, the newest of the messages that share the newest time is the
// one with the highest id, in the list and in one chat's read, beside chats whose newest time
// is their own.
TEST_F(ChatRows, TheNewestOfASharedTimeIsTheOneWithTheHighestId) {
  // Time decides before id. In the third row c3, c1 and c2 share the time 30, so c3 wins, while c9
  // has the highest id but only the time 20. In the fourth, c8 at 40 beats c9 at 30.
  const struct {
    std::vector<std::pair<std::string, std::int64_t>> in;  // id and time, in the order written
    std::string shown;
  } rows[] = {
      {{{"c1", 20}, {"c2", 20}}, "c2"},
      {{{"c2", 20}, {"c1", 20}}, "c2"},
      {{{"c3", 30}, {"c9", 20}, {"c1", 30}, {"c2", 30}}, "c3"},
      {{{"c9", 30}, {"c8", 40}}, "c8"},
      {{{"c5", 10}}, "c5"},
  };
  for (const auto& row : rows) {
    // A new store for each row, because the rows reuse ids such as c1 and all write to carol.
    TempDir dir;
    auto s = open_ok(dir.path() / "s.db");
    for (const auto& [id, at] : row.in) ASSERT_TRUE(messages(s).insert(msg(id, "carol", at))) << id;
    // The time 5 is below every time in the table, so alice stays second whatever the row holds.
    ASSERT_TRUE(messages(s).insert(msg("a1", "alice", 5)));
    auto all = store::chats(s).all();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0].peer, "carol");
    EXPECT_EQ((*all)[0].last_text, "text of " + row.shown) << row.in.size();
    EXPECT_EQ((*all)[1].last_text, "text of a1");
    auto one = store::chats(s).listed("carol");
    // There are two layers to check: the outer one says whether the read worked, the inner one
    // whether the chat is in the list at all.
    ASSERT_TRUE(one && *one);
    EXPECT_EQ((*one)->last_text, "text of " + row.shown) << row.in.size();
  }
}

// Each chat gets its own contact row, whether the contacts are few beside the chats or many
// more (people in the address book without a chat), and a chat without one gets none.
TEST_F(ChatRows, EveryChatHasItsOwnContactAmongFewOrManyContacts) {
  for (const int others : {0, 5, 400}) {
    TempDir dir;
    auto s = open_ok(dir.path() / "s.db");
    for (int i = 0; i < 3; ++i) {
      const std::string peer = "peer" + std::to_string(i);
      ASSERT_TRUE(messages(s).insert(msg("m" + std::to_string(i), peer, 10 + i)));
      // peer1 is left without a contact in the middle of the list, so a contact matched to the
      // wrong chat would show as a title where none belongs or as a missing one beside it.
      if (i != 1) {
        ASSERT_TRUE(contacts(s).set_peer_name(peer, "Name " + std::to_string(i)));
      }
    }
    for (int i = 0; i < others; ++i)
      ASSERT_TRUE(contacts(s).set_peer_name("other" + std::to_string(i), "Other"));
    auto all = store::chats(s).all();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u) << others;
    EXPECT_EQ((*all)[0].peer, "peer2");
    EXPECT_EQ((*all)[0].title, "Name 2") << others;
    EXPECT_EQ((*all)[1].peer, "peer1");
    EXPECT_FALSE((*all)[1].title) << others;
    EXPECT_EQ((*all)[2].peer, "peer0");
    EXPECT_EQ((*all)[2].title, "Name 0") << others;
    // Read again: the memos of the first read give the same rows.
    auto again = store::chats(s).all();
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[2].title, "Name 0") << others;
    EXPECT_FALSE((*again)[1].title) << others;
    auto one = store::chats(s).listed("peer2");
    ASSERT_TRUE(one && *one);
    EXPECT_EQ((*one)->title, "Name 2") << others;
  }
}

// Place and preview come from different messages. The thread reply at 50 puts g:1 above bob at 30,
// but the text and last_at_ms come from the main line message at 10, so last_at_ms can't be used
// to check the order of the list.
TEST_F(ChatRows, ThreadReplyPreviewFallsBackToTheMainLine) {
  insert(msg("main", "g:1", 10));
  StoredMessage reply = msg("reply", "g:1", 50);
  reply.thread_root = "main";
  insert(reply);
  insert(msg("other", "bob", 30));
  auto chats = list();
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0].peer, "g:1");  // keeps the place of its thread reply
  EXPECT_EQ(chats[0].last_text, "text of main");
  EXPECT_EQ(chats[0].last_at_ms, 10);

  // With no main line message in the chat there is nothing to fall back to, so the thread reply
  // itself is the preview, even though its root is not stored. Its time 5 puts g:2 last.
  StoredMessage lonely = msg("lonely", "g:2", 5);
  lonely.thread_root = "gone";
  insert(lonely);
  chats = list();
  ASSERT_EQ(chats.size(), 3u);
  EXPECT_EQ(chats[2].last_text, "text of lonely");
}

TEST_F(ChatRows, PreviewFieldsFromTheMessage) {
  StoredMessage once = msg("v", "alice", 1);
  once.view_once = 1;
  once.sender = "alice-member";
  StoredAttachment a;
  a.kind = AttachmentKind::Video;
  once.attachment = a;
  // Present but empty: last_unsupported must follow from the field being set, not from it having
  // any bytes.
  once.unsupported = Bytes{};
  insert(once);
  StoredMessage gone = msg("d", "bob", 1, true);
  // The deleted message carries a sender, an attachment and unsupported bytes on purpose, and the
  // preview must show none of them. The view-once message above loses only its text and keeps
  // sender and kind.
  gone.deleted = true;
  gone.sender = "me";
  gone.attachment = a;
  gone.unsupported = Bytes{1};
  insert(gone);
  const auto chats = list();
  ASSERT_EQ(chats.size(), 2u);
  // Both messages have the time 1, so the rows are picked by peer rather than by position.
  const auto& alice = chats[0].peer == "alice" ? chats[0] : chats[1];
  const auto& bob = chats[0].peer == "bob" ? chats[0] : chats[1];
  EXPECT_EQ(alice.last_text, "");
  EXPECT_EQ(alice.last_sender, "alice-member");
  EXPECT_EQ(alice.last_kind, 1);
  EXPECT_TRUE(alice.last_unsupported);
  EXPECT_FALSE(bob.last_sender);
  EXPECT_EQ(bob.last_kind, no_value);
  EXPECT_FALSE(bob.last_unsupported);
}

// Writes cells directly into the tables to reach values the store's own calls are not used for
// here: sealed contact fields, a negative count and a timer beyond 32 bits.
TEST_F(ChatRows, ContactFieldsAndClampedCounts) {
  insert(msg("m", "alice", 1));
  const std::string id = "alice";
  {
    RawDb db(path);
    // The row starts with a placeholder tag because set_blob() is given just one value to bind,
    // here the sealed name. The next statement copies the real tag from chats, which works because
    // that table holds exactly one row at this point.
    db.set_blob(
        "INSERT INTO contacts (tag, ab_name, my_avatar, link_speed, bot_seen) VALUES (x'00', ?, "
        "NULL, 3, 7)",
        store.keys().seal("contacts:ab_name:" + id, "Ally"));
    db.exec("UPDATE contacts SET tag = (SELECT tag FROM chats)");
    db.set_blob("UPDATE contacts SET my_avatar = ?",
                store.keys().seal("contacts:my_avatar:" + id, "pic"));
    // Out-of-range numbers must be clamped, not wrapped: -3 unread reads as 0, and 5000000000
    // reads as 4294967295, where cutting it to 32 bits would give 705032704.
    db.exec("UPDATE chats SET unread = -3, expires_in = 5000000000");
  }
  auto chats = list();
  ASSERT_EQ(chats.size(), 1u);
  // The address book name serves as the title while name stays unset, so the two fields must not
  // be filled from each other.
  EXPECT_EQ(chats[0].title, "Ally");
  EXPECT_FALSE(chats[0].name);
  EXPECT_EQ(chats[0].avatar, Bytes({'p', 'i', 'c'}));
  EXPECT_TRUE(chats[0].custom_avatar_shown);
  EXPECT_EQ(chats[0].link_speed, 3);
  EXPECT_EQ(chats[0].bot_seen, 7);
  EXPECT_EQ(chats[0].unread, 0u);
  EXPECT_EQ(chats[0].expires_in, 4294967295u);

  RawDb db(path);
  // Two bytes that were never sealed can't be opened. The one bad cell fails all(), and the error
  // names the field it came from.
  db.exec("UPDATE contacts SET ab_name = x'0102'");
  auto broken = store::chats(store).all();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(),
            "stored value failed to decrypt or decode: address book name");
}

TEST_F(ChatRows, BrokenPeerFailsTheWholeList) {
  insert(msg("m", "alice", 1));
  insert(msg("n", "bob", 2));
  {
    RawDb db(path);
    // The bytes are sealed properly but under the label of the pin column, so they must not open
    // as a peer. Bob's row is intact, yet both all() and peers() fail rather than leave alice out.
    db.set_blob("UPDATE chats SET peer = ?" + where("alice"),
                store.keys().seal("chats:pin", "alice"));
  }
  auto chats = store::chats(store).all();
  ASSERT_FALSE(chats);
  EXPECT_EQ(chats.error().message(), "stored value failed to decrypt or decode: chat");
  auto peers = store::chats(store).peers();
  ASSERT_FALSE(peers);
  EXPECT_EQ(peers.error().message(), "stored value failed to decrypt or decode: chat");
  RawDb db(path);
  // This cell opens, as its label is right, but the content is a lone 0xff byte, which is not
  // valid UTF-8. Opening a peer is therefore not enough; the text is checked too.
  db.set_blob("UPDATE chats SET peer = ?" + where("alice"),
              store.keys().seal("chats:peer", "\xff"));
  EXPECT_FALSE(store::chats(store).peers());
}

TEST_F(ChatRows, ListedNamesFollowTheirRowsAndTheirOwner) {
  insert(msg("m", "alice", 1));
  insert(msg("n", "bob", 2));
  ASSERT_TRUE(store::contacts(store).set_peer_name("alice", "Al"));
  ASSERT_TRUE(store::contacts(store).set_peer_name("bob", "Bo"));
  // Bob's message is newer, so alice is at index 1. This first list also fills the memos that the
  // later reads must not answer from wrongly.
  ASSERT_EQ(list().at(1).name, "Al");
  // A name changed since the last list reads as it is now.
  ASSERT_TRUE(store::contacts(store).set_peer_name("alice", "Alice"));
  ASSERT_EQ(list().at(1).name, "Alice");
  ASSERT_EQ(list().at(0).name, "Bo");
  // A cell the last list opened for bob, copied into alice's row, still opens only for bob.
  {
    RawDb db(path);
    // Both rows now hold the same bytes. A memo looked up by the bytes alone would answer "Bo" for
    // alice, so the owner has to count in the lookup as well.
    db.exec("UPDATE contacts SET name = (SELECT name FROM contacts" + where("bob") + ")" +
            where("alice"));
  }
  auto copied = store::chats(store).all();
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(), "stored value failed to decrypt or decode: name");
}

TEST_F(ChatRows, ListedPreviewsFollowTheirRows) {
  insert(msg("m", "alice", 1));
  insert(msg("n", "bob", 2));
  ASSERT_EQ(list().size(), 2u);
  // An edit since the last list reads as it is now; a newer message replaces the preview.
  auto edited = store::messages(store).edit("m", "changed", 3);
  ASSERT_TRUE(edited && *edited);
  // The edit is given the time 3, later than bob's message at 2, yet alice stays at index 1: an
  // edit changes the preview but not the place in the list.
  EXPECT_EQ(list().at(1).last_text, "changed");
  StoredMessage newer = msg("o", "bob", 4);
  newer.text = "newest";
  insert(newer);
  EXPECT_EQ(list().at(0).last_text, "newest");
  EXPECT_EQ(list().at(1).last_text, "changed");
  // A body the last list opened for one message, copied into another's row, does not open.
  {
    RawDb db(path);
    // A body belongs to its message id, so the copy must fail for m although the same bytes were
    // opened for o by the lists just above.
    db.exec("UPDATE messages SET body = (SELECT body FROM messages WHERE id = 'o') WHERE id = 'm'");
  }
  auto copied = store::chats(store).all();
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(), "stored value failed to decrypt or decode: message");
}

// One chat's row read alone is the row the whole list holds for it, whatever the row shows,
// and reading one leaves the list's own answers (and what it remembers opening) as they were.
TEST_F(ChatRows, OneChatReadAnswersItsRowOfTheList) {
  insert(msg("a1", "alice", 10));
  insert(msg("main", "g:1", 20));
  StoredMessage reply = msg("reply", "g:1", 50);
  reply.thread_root = "main";
  insert(reply);
  StoredMessage once = msg("v", "carol", 30);
  once.view_once = 1;
  once.sender = "carol-member";
  insert(once);
  insert(msg("b1", "bob", 40, true));
  ASSERT_TRUE(store::contacts(store).set_peer_name("bob", "Bo"));
  ASSERT_TRUE(store::chats(store).set_flags("bob", true, true, std::nullopt));
  ASSERT_TRUE(
      store::chats(store).set_flags("dave", true, std::nullopt, std::nullopt));  // no messages

  const auto chats = list();
  ASSERT_EQ(chats.size(), 4u);
  // Rows are compared whole, so a field that only one of the two reads fills in fails here. The
  // chats cover a plain message, a thread reply, a view-once message, and a name with flags.
  for (const StoredChat& row : chats) {
    auto one = store::chats(store).listed(row.peer);
    ASSERT_TRUE(one) << one.error().message();
    ASSERT_TRUE(*one) << row.peer;
    EXPECT_EQ(**one, row) << row.peer;
  }
  EXPECT_EQ(list(), chats);
  // Three ways to have no listed row: a chat row without messages, a peer never seen, and an empty
  // name. Each is a successful read with nothing in it, not an error.
  for (const std::string peer : {"dave", "nobody", ""}) {
    auto none = store::chats(store).listed(peer);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << peer;
  }

  // A changed name and a newer message read as they are now, in one row and in the list.
  ASSERT_TRUE(store::contacts(store).set_peer_name("bob", "Bob"));
  StoredMessage newer = msg("a2", "alice", 60);
  newer.text = "newest";
  insert(newer);
  EXPECT_EQ(store::chats(store).listed("bob").value()->name, "Bob");
  EXPECT_EQ(store::chats(store).listed("alice").value()->last_text, "newest");
  // The order is now alice at 60, g:1 at 50, bob at 40 and carol at 30.
  const auto now = list();
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now[0].last_text, "newest");
  EXPECT_EQ(now[0], store::chats(store).listed("alice").value());
  EXPECT_EQ(now[2].name, "Bob");  // after the group, which stands at its thread reply's time

  // A broken cell fails the one row's read as it fails the list.
  {
    RawDb db(path);
    db.exec("UPDATE contacts SET name = x'0102'" + where("bob"));
  }
  auto broken = store::chats(store).listed("bob");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "stored value failed to decrypt or decode: name");
  // The read of a single row touches only that chat's cells, so bob's broken name doesn't stop
  // alice's.
  EXPECT_TRUE(store::chats(store).listed("alice"));
}

// Each list remembers what it opened for the next one. Whatever the last list held (rows
// gone, rows new, rows moved, a list that failed halfway), every row reads as the same row
// read alone, which opens everything afresh.
TEST_F(ChatRows, ListedRowsReadAsTheyAreNowWhateverTheLastListHeld) {
  // Reads the list first and then each row alone, and returns the list's size so that the caller
  // can check it; an empty list would otherwise pass with nothing compared. The step name tells
  // apart failures from the three calls.
  const auto matches_rows_alone = [&](const char* step) {
    const auto chats = list();
    for (const StoredChat& row : chats) {
      auto one = store::chats(store).listed(row.peer);
      EXPECT_TRUE(one && *one) << step << ": " << row.peer;
      if (one && *one) EXPECT_EQ(**one, row) << step << ": " << row.peer;
    }
    return chats.size();
  };
  for (int i = 0; i < 12; ++i) {
    const std::string peer = "p" + std::to_string(i);
    insert(msg("m" + std::to_string(i), peer, i));
    ASSERT_TRUE(store::contacts(store).set_peer_name(peer, "Name " + std::to_string(i)));
  }
  EXPECT_EQ(matches_rows_alone("first"), 12u);

  // Chats gone and new ones in their places, a name and a preview changed.
  ASSERT_TRUE(store::chats(store).remove("p3", 100));
  ASSERT_TRUE(store::chats(store).remove("p7", 100));
  // Twelve chats less two plus four make 14. The new ones are the newest and have no contact, so
  // they take the first four places and p11 moves from index 0 to 4: a memo tied to a position
  // would now meet another chat.
  for (int i = 12; i < 16; ++i) insert(msg("m" + std::to_string(i), "p" + std::to_string(i), i));
  ASSERT_TRUE(store::contacts(store).set_peer_name("p5", "Renamed"));
  auto edited = store::messages(store).edit("m9", "changed", 200);
  ASSERT_TRUE(edited && *edited);
  EXPECT_EQ(matches_rows_alone("changed"), 14u);

  // A list that fails on one row, then the row mended.
  {
    RawDb db(path);
    // p11 is fifth of 14, so the bad cell lies between good rows on both sides.
    db.exec("UPDATE contacts SET name = x'0102'" + where("p11"));
  }
  EXPECT_FALSE(store::chats(store).all());
  // Setting the name must work over a cell that no longer opens, and the next list must use the
  // new cell rather than anything left from the failed read.
  ASSERT_TRUE(store::contacts(store).set_peer_name("p11", "Mended"));
  EXPECT_EQ(matches_rows_alone("mended"), 14u);
  EXPECT_EQ(store::chats(store).listed("p11").value()->name, "Mended");
}

// An empty optional leaves its flag alone, and the returned bool says whether anything changed.
// Setting false on an unknown chat changes nothing, so it must not create a row either, and such a
// chat reads as default flags.
TEST_F(ChatRows, FlagsChangeOnlyWhenTheyDiffer) {
  RawDb db(path);
  EXPECT_FALSE(*store::chats(store).set_flags("alice", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_FALSE(*store::chats(store).set_flags("alice", false, false, false));
  EXPECT_EQ(db.one("SELECT count(*) FROM chats"), "0");
  EXPECT_EQ(*store::chats(store).flags("alice"), ChatFlags{});
  EXPECT_TRUE(*store::chats(store).set_flags("alice", true, std::nullopt, std::nullopt));
  EXPECT_EQ(*store::chats(store).flags("alice"), (ChatFlags{true, false, false}));
  EXPECT_TRUE(*store::chats(store).set_flags("alice", std::nullopt, true, true));
  EXPECT_EQ(*store::chats(store).flags("alice"), (ChatFlags{true, true, true}));
  EXPECT_FALSE(*store::chats(store).set_flags("alice", true, std::nullopt, true));
}

// Settings of an unknown chat read as defaults under its own name, and turning secure off where it
// is already off writes no row.
TEST_F(ChatRows, TimerAndSecureSettings) {
  RawDb db(path);
  EXPECT_EQ(*store::chats(store).settings("alice"), (ChatSettings{"alice", 0, 0, false, false}));
  EXPECT_FALSE(*store::chats(store).set_secure("alice", false));
  EXPECT_EQ(db.one("SELECT count(*) FROM chats"), "0");
  ASSERT_TRUE(store::chats(store).set_timer("alice", 3600, 2, true));
  EXPECT_TRUE(*store::chats(store).set_secure("bob", true));
  EXPECT_FALSE(*store::chats(store).set_secure("bob", true));
  // Gives carol a row with nothing set; all_settings() must leave her out, as the comparison below
  // lists only alice and bob.
  ASSERT_TRUE(store::chats(store).ensure("carol"));
  EXPECT_EQ(*store::chats(store).settings("alice"), (ChatSettings{"alice", 3600, 2, true, false}));
  auto all = store::chats(store).all_settings();
  ASSERT_TRUE(all);
  std::sort(all->begin(), all->end(), [](auto& a, auto& b) { return a.peer < b.peer; });
  EXPECT_EQ(*all, (std::vector<ChatSettings>{{"alice", 3600, 2, true, false},
                                             {"bob", 0, 0, false, true}}));
  // Both ends of the clamp in one row: -1 reads as 0 and 9999999999 as 4294967295, while the other
  // settings keep their values.
  db.exec("UPDATE chats SET expires_in = -1, expires_version = 9999999999" + where("alice"));
  EXPECT_EQ(*store::chats(store).settings("alice"),
            (ChatSettings{"alice", 0, 4294967295u, true, false}));
}

// The one read an arriving message makes answers what the three separate reads answer.
TEST_F(ChatRows, ArrivalReadMatchesSettingsFlagsAndNotice) {
  ASSERT_TRUE(store::chats(store).set_timer("alice", 3600, 2, true));
  ASSERT_TRUE(store::chats(store).set_secure("alice", true));
  ASSERT_TRUE(store::chats(store).set_flags("alice", true, false, true));
  ASSERT_TRUE(store::chats(store).set_flags("bob", false, true, false));
  StoredMessage notice = msg("n1", "alice", 100);
  notice.notice = StoredNotice{1, "a", 0, 0, ""};
  ASSERT_TRUE(store::messages(store).insert(notice));
  ASSERT_TRUE(store::messages(store).insert(msg("plain", "alice", 150)));
  ASSERT_TRUE(store::messages(store).insert(msg("b1", "bob", 100)));
  // A stored value out of range checks that the combined read clamps as settings() does.
  RawDb(path).exec("UPDATE chats SET expires_in = -1" + where("bob"));
  struct Case {
    const char* peer;
    std::int64_t from, to;
  } cases[] = {{"alice", 0, 300},
               {"alice", 100, 100},
               {"alice", 101, 300},
               {"bob", 0, 300},
               {"nobody", 0, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.peer) + " " + std::to_string(c.from));
    auto arrival = store::chats(store).on_arrival(c.peer, c.from, c.to);
    ASSERT_TRUE(arrival) << arrival.error().message();
    EXPECT_EQ(arrival->settings, *store::chats(store).settings(c.peer));
    EXPECT_EQ(arrival->flags, *store::chats(store).flags(c.peer));
    EXPECT_EQ(arrival->newest_notice,
              *store::messages(store).newest_notice_between(c.peer, c.from, c.to));
  }
  // The loop only shows that the reads agree, so this fixes one actual value. The plain message at
  // 150 is newer but is no notice, so the answer stays 100.
  EXPECT_EQ(store::chats(store).on_arrival("alice", 0, 300)->newest_notice, 100);
}

// The byte 0xff makes the name invalid UTF-8. Each write is refused and must leave nothing behind,
// which the sum of both tables' row counts shows, and the list must still be readable afterwards.
TEST_F(ChatRows, PeerThatIsNotTextIsNeverWritten) {
  EXPECT_FALSE(store::chats(store).ensure("bad\xff"));
  EXPECT_FALSE(store::chats(store).set_flags("bad\xff", true, std::nullopt, std::nullopt));
  auto inserted = store::messages(store).insert(msg("m", "bad\xff", 1));
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().kind, StoreErrorKind::corrupt_value);
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT (SELECT count(*) FROM chats) + (SELECT count(*) FROM messages)"), "0");
  EXPECT_TRUE(store::chats(store).all());
}

TEST_F(ChatRows, EnsureChatKeepsTheFirstSealedPeer) {
  auto tag = store::chats(store).ensure("alice");
  ASSERT_TRUE(tag);
  EXPECT_EQ(*tag, store.keys().tag("alice"));
  RawDb db(path);
  // The sealed bytes are compared, not the name they open to: the second ensure() must leave the
  // existing cell as it is.
  const auto first = db.blob("SELECT peer FROM chats");
  ASSERT_TRUE(store::chats(store).ensure("alice"));
  EXPECT_EQ(db.blob("SELECT peer FROM chats"), first);
}

TEST_F(ChatRows, PinsRoundTripAndRejections) {
  // An unknown chat and a known chat without a pin give the same answer, a successful read with no
  // value.
  EXPECT_EQ(store::chats(store).pin("alice").value(), std::optional<StoredPin>());
  ASSERT_TRUE(store::chats(store).ensure("alice"));
  EXPECT_EQ(store::chats(store).pin("alice").value(), std::optional<StoredPin>());
  ASSERT_TRUE(store::chats(store).set_pin("alice", StoredPin{"m1", 5, "bob"}));
  EXPECT_EQ(store::chats(store).pin("alice").value(), (StoredPin{"m1", 5, "bob"}));
  // No ensure() comes first, so set_pin() has to create bob's row itself. A pin with an empty
  // message id is still a pin and must not read back as none.
  ASSERT_TRUE(store::chats(store).set_pin("bob", StoredPin{"", 6, "bob"}));
  EXPECT_EQ(store::chats(store).pin("bob").value(), (StoredPin{"", 6, "bob"}));

  // Two forms are accepted: an array of exactly three values in order, or an object with its keys
  // in any order and unknown keys ignored. A missing or repeated key, a time given as a string, or
  // text after the closing brace is refused.
  struct Case {
    const char* json;
    bool ok;
  } cases[] = {
      {R"(["m",1,"a"])", true},
      {R"( {"at_ms":1,"actor":"a","message_id":"m","extra":[]} )", true},
      {R"({"message_id":"m","at_ms":1})", false},
      {R"(["m",1])", false},
      {R"(["m",1,"a","b"])", false},
      {R"({"message_id":"m","at_ms":1,"actor":"a","actor":"a"})", false},
      {R"({"message_id":"m","at_ms":"1","actor":"a"})", false},
      {R"({"message_id":"m","at_ms":1,"actor":"a"}!)", false},
  };
  RawDb db(path);
  for (const auto& c : cases) {
    // The text is sealed under the pin column's own label, so it opens and the outcome depends on
    // parsing alone.
    db.set_blob("UPDATE chats SET pin = ?" + where("alice"),
                store.keys().seal("chats:pin", c.json));
    auto pin = store::chats(store).pin("alice");
    EXPECT_EQ(pin.has_value(), c.ok) << c.json;
    if (!pin) {
      EXPECT_EQ(pin.error().message(), "stored value failed to decrypt or decode: pin");
    }
  }
  // The reverse case: the JSON is one accepted above, but it is sealed under the peer label, so
  // the read must fail before its content matters.
  db.set_blob("UPDATE chats SET pin = ?" + where("alice"),
              store.keys().seal("chats:peer", R"(["m",1,"a"])"));
  EXPECT_FALSE(store::chats(store).pin("alice"));
}

// An unknown user is not an error: the row comes back with only the peer filled in and every other
// field at its default.
TEST_F(ChatRows, ContactRowOfAnUnknownUserIsEmpty) {
  auto row = store::contacts(store).row("nobody");
  ASSERT_TRUE(row);
  ContactRow empty;
  empty.peer = "nobody";
  EXPECT_EQ(*row, empty);
}

}  // namespace
}  // namespace orlind::store
