// Changes of sent messages over a real store: what each writes and queues, the refusals
// that leave everything as it was, times that always grow, and announcements that wait
// for the commit.
#include "messenger/pipelines/outbound/changes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "content.pb.h"
#include "messenger/base/folders.h"
#include "messenger/records/backup/state.h"
#include "outbound/support.h"
#include "proto/operation_rules.h"
#include "store/tables.h"

namespace orlind::messenger::outbound::testing {
namespace {

namespace fs = std::filesystem;

// Tests call the change functions directly through port() and then look at four places: the stored
// message, the queued rows, the announced events and the count of wakes. A refused or failed
// change must leave all of them alone.
class ChangesTest : public OutboxTest {
 protected:
  ChangesTest() {
    // The fixture's shared state again, with a data folder for the media folders.
    events.clear();
    // The outbox of the base fixture is released before the shared context is replaced below.
    outbox.reset();
    auto opened = store::Store::open(dir.file("changes.db"), store::testing::root_key(7));
    EXPECT_TRUE(opened);
    MessengerConfig config;
    config.user_id = kMe;
    config.device_id = kMyDevice;
    config.data_dir = dir.file("data");
    test_support::ContextOptions options;
    // Must run before config is moved into the context.
    media = orlind::test::served_media(config);
    options.clock = &clock;
    shared = test_support::context(std::move(config), std::move(*opened), std::move(options));
    // The listener writes to a member through this, so events arrive in the order they were
    // announced and tests can index them.
    shared->listen([this](Event e) { events.push_back(std::move(e)); });
  }

  // The port refers to members of the fixture and must not outlive it. Its callbacks read closed
  // and count wakes at the time of the call, so a test may set closed between two calls.
  SendPort port() {
    return {*shared, *media, expiry_state, [this] { return closed; }, [this] { ++wakes; }};
  }

  // Writes straight to the store, so there is no outbox row, event or wake to subtract later. Only
  // blank fields are filled in: an empty id or peer, or a sent_at of 0. The id in use is returned.
  std::string put(store::StoredMessage m) {
    if (m.id.empty()) m.id = util::Uuid::now_v7().to_string();
    if (m.peer.empty()) m.peer = "@bob";
    if (m.sent_at == 0) m.sent_at = clock.wall_ms();
    auto db = shared->db();
    EXPECT_TRUE(store::messages(*db).insert(m));
    return m.id;
  }
  // An outgoing message that counts as already sent, with no outbox row of its own.
  std::string own(std::string text = "hi") {
    store::StoredMessage m;
    m.outgoing = true;
    m.status = store::MessageStatus::sent;
    m.text = std::move(text);
    return put(m);
  }
  // A missing message is recorded as a failure and a default one is returned, so the test goes on
  // without reading an empty optional.
  store::StoredMessage message(const std::string& id) {
    auto db = shared->db();
    auto m = store::messages(*db).find(id);
    EXPECT_TRUE(m && *m);
    return m && *m ? **m : store::StoredMessage{};
  }
  // A failed read also gives false, just like a missing message.
  bool exists(const std::string& id) {
    auto db = shared->db();
    auto m = store::messages(*db).find(id);
    return m && m->has_value();
  }
  // The content of every outbox row, with its addressee and flags.
  struct Queued {
    v1::Content content;
    store::OutboxEntry row;
  };
  // Parses each row's stored bytes back into the content message, so tests check what would really
  // be sent. The parsing comes before the row is moved into the result.
  std::vector<Queued> queued() {
    std::vector<Queued> out;
    for (auto& r : rows()) {
      v1::Content c;
      EXPECT_TRUE(c.ParseFromArray(r.item.content.data(), static_cast<int>(r.item.content.size())));
      out.push_back({std::move(c), std::move(r)});
    }
    return out;
  }
  // The 16 bytes of the UUID, the form in which message ids travel in the content. The id must
  // parse as a UUID.
  static std::string raw(const std::string& id) {
    auto u = util::Uuid::parse(id);
    const auto b = u->bytes();
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }
  // Every later COMMIT of the store fails, as on a full disk.
  void fail_commits() {
    auto db = shared->db();
    // A commit hook that returns nonzero makes SQLite turn the COMMIT into a rollback. It stays on
    // the connection until another hook or null replaces it.
    sqlite3_commit_hook(
        db->connection().raw(), [](void*) { return 1; }, nullptr);
  }

  bool closed = false;
  int wakes = 0;
};

TEST_F(ChangesTest, EditStoresQueuesAndAnnouncesWithGrowingTimes) {
  const std::string id = own("first");
  ASSERT_TRUE(edit_with(port(), id, "second"));
  // Same millisecond: the next edit still gets a later time.
  ASSERT_TRUE(edit_with(port(), id, "third"));
  const auto m = message(id);
  EXPECT_EQ(m.text, "third");
  ASSERT_TRUE(m.edited_at);
  // The clock stands still at T in this test: the first edit takes T, and the second must come
  // later, so it takes T + 1.
  EXPECT_EQ(*m.edited_at, clock.wall_ms() + 1);

  auto q = queued();
  // The second edit adds a row and does not replace the first one.
  ASSERT_EQ(q.size(), 2u);
  const auto& edit = q[1].content.edit();
  EXPECT_EQ(edit.message_id(), raw(id));
  EXPECT_EQ(edit.conversation().user_id(), "@bob");
  EXPECT_EQ(edit.new_text().text(), "third");
  EXPECT_EQ(edit.edited_at_ms(), *m.edited_at);
  EXPECT_EQ(q[1].row.item.peer_user_id, "@bob");
  EXPECT_TRUE(q[1].row.item.sync_own_devices);
  EXPECT_FALSE(q[1].row.item.urgent);
  // The row names no message, unlike the row that carries the message itself.
  EXPECT_FALSE(q[1].row.message_id);
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(wakes, 2);

  // The same text again changes nothing.
  ASSERT_TRUE(edit_with(port(), id, "third"));
  EXPECT_EQ(queued().size(), 2u);
  EXPECT_EQ(events.size(), 2u);
}

// Messages are put in the store directly, so an empty queue, no events and no wakes at the end
// prove that no refusal got as far as writing.
TEST_F(ChangesTest, EditRefusalsLeaveTheMessageAsItWas) {
  store::StoredMessage received;
  received.text = "theirs";
  const std::string theirs = put(received);
  store::StoredMessage once;
  once.outgoing = true;
  once.view_once = 1;
  const std::string view_once = put(once);
  store::StoredMessage poll_msg;
  poll_msg.outgoing = true;
  poll_msg.poll = store::StoredPoll{"Q", {"a", "b"}, false};
  const std::string poll = put(poll_msg);
  store::StoredMessage card;
  card.outgoing = true;
  card.contact = store::StoredContact{"@c", "C", "+1"};
  const std::string contact = put(card);
  const std::string plain = own();

  EditContent with_poll;
  with_poll.poll = store::StoredPoll{"Q", {"a", "c"}, false};
  // The poll rule is tried both ways: text alone on a poll, and a poll on a plain message. The
  // blank text mixes a plain space with a no-break space and an em space, so a check for ASCII
  // blanks alone would let it through.
  struct Case {
    std::string id, text;
    EditContent content;
    MessengerErrorKind kind;
    std::string detail;
  } cases[] = {
      {theirs, "x", {}, MessengerErrorKind::invalid, "only own messages can be edited"},
      {view_once, "x", {}, MessengerErrorKind::invalid, "view-once messages cannot be edited"},
      {poll, "x", {}, MessengerErrorKind::invalid, "a poll changes only as a whole"},
      {plain, "x", with_poll, MessengerErrorKind::invalid, "a poll changes only as a whole"},
      {contact, "x", {}, MessengerErrorKind::invalid, "a contact card cannot be edited"},
      {plain, " \u00a0\u2003", {}, MessengerErrorKind::invalid, "text is empty"},
      {"0190a0b0-0000-7000-8000-000000000000", "x", {}, MessengerErrorKind::not_found, ""},
  };
  for (const auto& c : cases) {
    auto r = edit_with(port(), c.id, c.text, c.content);
    ASSERT_FALSE(r) << c.detail;
    EXPECT_EQ(r.error().kind, c.kind) << c.detail;
    // An empty detail means that only the kind is compared.
    if (!c.detail.empty()) {
      EXPECT_EQ(r.error().detail, c.detail);
    }
  }
  // The same message and text would otherwise be a valid edit, so the closed flag alone decides
  // here.
  closed = true;
  EXPECT_EQ(edit_with(port(), plain, "x").error().kind, MessengerErrorKind::closed);
  EXPECT_EQ(message(plain).text, "hi");
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(wakes, 0);
}

TEST_F(ChangesTest, ACardIsEditedWhole) {
  store::StoredMessage m;
  m.outgoing = true;
  m.poll = store::StoredPoll{"Q", {"a", "b"}, false};
  const std::string id = put(m);
  EditContent content;
  content.poll = store::StoredPoll{"Q", {"a", "b"}, true};
  // Closing a poll is an edit that carries the question and all options again, with closed set.
  ASSERT_TRUE(edit_with(port(), id, "Q (closed)", content));
  EXPECT_TRUE(message(id).poll->closed);
  // The caller gave no closing time; the edit fills it in from the context's clock.
  EXPECT_EQ(message(id).poll->closed_at_ms, shared->now_ms());
  auto q = queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(q[0].content.edit().new_text().poll().closed());
}

// Events and wakes may go out only after the commit. Each operation here does all its work and
// then loses the commit, so anything announced too early would show up.
TEST_F(ChangesTest, AFailedCommitAnnouncesNothingAndKeepsEverything) {
  const std::string id = own("kept");
  // Installed after the message is stored, because its own insert has to commit.
  fail_commits();
  struct Op {
    const char* name;
    std::function<std::expected<void, MessengerError>()> run;
  } ops[] = {
      {"edit", [&] { return edit_with(port(), id, "changed"); }},
      {"react", [&] { return react(port(), id, "👍"); }},
      {"delete for everyone", [&] { return delete_message(port(), id, true); }},
      {"delete for me", [&] { return delete_message(port(), id, false); }},
      {"pin", [&] { return pin_message(port(), "@bob", id); }},
  };
  // Since nothing takes effect, every operation meets the same untouched message, and the later
  // ones still work after the two deletions.
  for (const auto& op : ops) {
    auto r = op.run();
    ASSERT_FALSE(r) << op.name;
    EXPECT_EQ(r.error().kind, MessengerErrorKind::storage) << op.name;
  }
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(wakes, 0);
  auto db = shared->db();
  // The hook is taken off before the store is examined.
  sqlite3_commit_hook(db->connection().raw(), nullptr, nullptr);
  auto m = store::messages(*db).find(id);
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->text, "kept");
  EXPECT_FALSE((*m)->deleted);
  EXPECT_TRUE(store::reactions(*db).counts(id, kMe)->empty());
  EXPECT_FALSE(*store::chats(*db).pin("@bob"));
  EXPECT_TRUE(store::testing::outbox_rows(*db).empty());
}

TEST_F(ChangesTest, OneReactionPerAccountReplacedOrRemoved) {
  store::StoredMessage received;
  received.text = "theirs";
  const std::string id = put(received);
  ASSERT_TRUE(react(port(), id, "👍"));
  // Blanks around the emoji are trimmed before storing, which is why the next call finds the same
  // reaction and queues nothing.
  ASSERT_TRUE(react(port(), id, " ❤️ "));
  ASSERT_TRUE(react(port(), id, "❤️"));  // unchanged: nothing queued
  ASSERT_TRUE(react(port(), id, "   "));     // blank removes
  auto q = queued();
  // Four calls make three rows: set, replace and remove. The repeated one adds none.
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].content.reaction().emoji(), "👍");
  EXPECT_EQ(q[1].content.reaction().emoji(), "❤️");
  // A removal has to be sent too, as a reaction with an empty emoji, or the other side would keep
  // showing the old one.
  EXPECT_EQ(q[2].content.reaction().emoji(), "");
  EXPECT_EQ(q[2].content.reaction().message_id(), raw(id));
  EXPECT_TRUE(q[2].row.item.sync_own_devices);
  auto db = shared->db();
  EXPECT_TRUE(store::reactions(*db).counts(id, kMe)->empty());
}

TEST_F(ChangesTest, ReactionRefusals) {
  store::StoredMessage gone;
  gone.deleted = true;
  store::StoredMessage notice;
  // A notice is no message to react to and gets the same refusal as a deleted one.
  notice.notice = store::StoredNotice{};
  store::StoredMessage once;
  once.view_once = 2;
  store::StoredMessage odd;
  // The content carries the id as UUID bytes, so a reaction to this message could not name it.
  odd.id = "not-a-uuid";
  store::StoredMessage poll;
  poll.poll = store::StoredPoll{"Q", {"a", "b"}, true, 1};
  const std::string ok = own();
  struct Case {
    std::string id;
    std::optional<std::string> emoji;
    std::string detail;
  } cases[] = {
      {ok, std::string(17, 'x'), "not an emoji"},
      {put(gone), "👍", "message is deleted"},
      {put(notice), "👍", "message is deleted"},
      {put(once), "👍", "view-once messages get no reactions"},
      {put(odd), "👍", "message id"},
      // A vote is a keycap reaction, whichever call sends it.
      {put(poll), "1\xEF\xB8\x8F\xE2\x83\xA3", "the poll is closed"},
  };
  for (const auto& c : cases) {
    // The view points into the case's own string, which outlives the call.
    std::optional<std::string_view> e;
    if (c.emoji) e = *c.emoji;
    auto r = react(port(), c.id, e);
    ASSERT_FALSE(r) << c.detail;
    // Compares the whole error, so both kind and detail must match.
    EXPECT_EQ(r.error(), MessengerError::invalid(c.detail));
  }
  // The limit lies between the two lengths tried: 16 characters pass, while 17 are refused above.
  EXPECT_TRUE(react(port(), ok, std::string(16, 'x')));
  EXPECT_EQ(react(port(), "0190a0b0-0000-7000-8000-000000000000", "👍").error().kind,
            MessengerErrorKind::not_found);
}

// Deleting for everyone keeps the message row as an emptied tombstone, replaces any unsent row of
// the message with a delete notice, and removes its media folder.
TEST_F(ChangesTest, DeleteForEveryoneLeavesATombstoneAndStopsTheUnsentRow) {
  store::StoredMessage m;
  m.outgoing = true;
  m.text = "oops";
  const std::string id = put(m);
  {
    const auto item = message_outbox_item(message(id), kMe, std::nullopt);
    auto db = shared->db();
    // put() queues nothing, so the row is inserted by hand, as if the message were still waiting
    // to be sent.
    ASSERT_TRUE(store::outbox(*db).insert(id, item, false));
  }
  // The nested folder makes sure that the removal is recursive.
  fs::create_directories(media_path(shared->config()) / id / "sub");
  ASSERT_TRUE(delete_message(port(), id, true));
  const auto tomb = message(id);
  EXPECT_TRUE(tomb.deleted);
  EXPECT_EQ(tomb.text, "");
  auto q = queued();
  ASSERT_EQ(q.size(), 1u);  // the message's own row is gone
  EXPECT_EQ(q[0].content.delete_().message_id(), raw(id));
  EXPECT_TRUE(q[0].content.delete_().for_everyone());
  EXPECT_EQ(q[0].row.item.peer_user_id, "@bob");
  EXPECT_TRUE(q[0].row.item.sync_own_devices);
  ASSERT_EQ(events.size(), 1u);
  // The message stays in the chat as a tombstone, so this is an update. Deleting for me announces
  // a removal.
  EXPECT_TRUE(std::holds_alternative<events::MessageUpdated>(events[0]));
  EXPECT_FALSE(fs::exists(media_path(shared->config()) / id));
  EXPECT_EQ(wakes, 1);

  store::StoredMessage received;
  received.text = "theirs";
  const std::string theirs = put(received);
  EXPECT_EQ(delete_message(port(), theirs, true).error(),
            MessengerError::invalid("only own messages can be deleted for everyone"));
  // The refusal must not fall back to deleting the message locally.
  EXPECT_TRUE(exists(theirs));
}

TEST_F(ChangesTest, DeleteForMeTellsOnlyTheOwnDevices) {
  store::StoredMessage odd;
  odd.id = "legacy-17";
  odd.text = "old";
  const std::string legacy = put(odd);
  const std::string id = own();
  ASSERT_TRUE(delete_message(port(), legacy, false));
  ASSERT_TRUE(delete_message(port(), id, false));
  EXPECT_FALSE(exists(legacy));
  EXPECT_FALSE(exists(id));
  auto q = queued();
  ASSERT_EQ(q.size(), 1u);  // nothing for the id that is no UUID
  // The notice is addressed to the own account and the peer learns nothing. With that addressee a
  // further copy for the own devices is not needed, so the flag is off.
  EXPECT_EQ(q[0].row.item.peer_user_id, kMe);
  EXPECT_FALSE(q[0].row.item.sync_own_devices);
  EXPECT_FALSE(q[0].content.delete_().for_everyone());
  // The addressee no longer tells which chat is meant, so the content has to name it.
  EXPECT_EQ(q[0].content.delete_().conversation().user_id(), "@bob");
  ASSERT_EQ(events.size(), 2u);
  const auto& removed = std::get<events::MessageRemoved>(events[0]);
  EXPECT_EQ(removed.message_id, legacy);
  EXPECT_EQ(removed.chat_id, "@bob");
  // No tombstone is left in this case, so a second deletion finds no message.
  EXPECT_EQ(delete_message(port(), id, false).error().kind, MessengerErrorKind::not_found);
}

// A message deleted here leaves the next backup smaller, which it may then be; a deletion
// that leaves the counted history as it was (a tombstone, a message that disappears anyway)
// lets no backup shrink.
TEST_F(ChangesTest, DeletingACountedMessageForMeLetsTheBackupShrink) {
  const struct {
    const char* what;
    bool outgoing, for_everyone;
    std::uint32_t expires_in;
    bool shrinks;
  } cases[] = {
      {"a received message, for me", false, false, 0, true},
      {"an own message, for me", true, false, 0, true},
      {"an own message, for everyone", true, true, 0, false},
      {"a disappearing message, for me", false, false, 3600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto db = shared->db();
      // Starts each case from a default state. Otherwise the permission set by the first two cases
      // would still be there in the last two, which expect none.
      ASSERT_TRUE(backup::save(*db, backup::Persisted{}));
    }
    store::StoredMessage m;
    m.outgoing = c.outgoing;
    m.status = c.outgoing ? store::MessageStatus::sent : store::MessageStatus::delivered;
    m.expires_in = c.expires_in;
    m.text = "gone";
    const std::string id = put(m);
    ASSERT_TRUE(delete_message(port(), id, c.for_everyone));
    auto db = shared->db();
    // The first two messages leave the counted history for good. A tombstone stays in it, and a
    // message with a timer of 3600 would have gone anyway.
    EXPECT_EQ(backup::load(*db).value().allow_shrink, c.shrinks);
  }
}

// The folder to remove is named after the stored id, so an id that is not a canonical UUID must
// not be used as a path.
TEST_F(ChangesTest, AStoredIdNeverPointsTheFolderRemovalElsewhere) {
  const fs::path media = media_path(shared->config());
  // A sibling of the media folder, exactly where media / "../outside" leads.
  const fs::path outside = media.parent_path() / "outside";
  fs::create_directories(outside);
  fs::create_directories(media);
  // Parses as a UUID, but its canonical form is lower case and so differs from the stored id.
  const std::string upper = "0190A0B0-0000-7000-8000-0000000000AB";
  fs::create_directories(media / upper);
  for (const std::string& id : {std::string("../outside"), upper}) {
    store::StoredMessage m;
    m.id = id;
    m.text = "hostile";
    put(m);
    // The message itself is still deleted; only the folder step is skipped.
    ASSERT_TRUE(delete_message(port(), id, false)) << id;
    EXPECT_FALSE(exists(id));
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(media / upper));  // only the canonical form names a folder
}

TEST_F(ChangesTest, PinTimesGrowEvenWhenTheClockGoesBack) {
  const std::string a = own(), b = own();
  ASSERT_TRUE(pin_message(port(), "@bob", a));
  auto db_pin = [&] {
    auto db = shared->db();
    // The first star opens the store's result and the second the optional pin, so a pin must have
    // been set before the call.
    return **store::chats(*db).pin("@bob");
  };
  const auto first = db_pin();
  EXPECT_EQ(first.message_id, a);
  EXPECT_EQ(first.at_ms, clock.wall_ms());
  EXPECT_EQ(first.actor, kMe);
  clock.set_wall_ms(clock.wall_ms() - 60'000);
  ASSERT_TRUE(pin_message(port(), "@bob", b));
  // The clock now reads T - 60000, where T is the time of the first pin. The new pin takes T + 1,
  // because a time before T would make it look older than the pin it replaces.
  EXPECT_EQ(db_pin().at_ms, first.at_ms + 1);
  ASSERT_TRUE(pin_message(port(), "@bob", std::nullopt));
  // Unpinning keeps the record with an empty message id. Its time stays available for the next
  // change to exceed.
  EXPECT_EQ(db_pin().message_id, "");
  EXPECT_EQ(db_pin().at_ms, first.at_ms + 2);

  auto q = queued();
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[1].content.pin_message().message_id(), raw(b));
  EXPECT_EQ(q[1].content.pin_message().changed_at_ms(), first.at_ms + 1);
  // The other side learns of the unpinning through an empty id.
  EXPECT_EQ(q[2].content.pin_message().message_id(), "");
  EXPECT_TRUE(q[2].row.item.sync_own_devices);
  EXPECT_EQ(events.size(), 3u);

  // Unpinning again changes nothing.
  ASSERT_TRUE(pin_message(port(), "@bob", std::nullopt));
  EXPECT_EQ(queued().size(), 3u);
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(ChangesTest, PinRefusals) {
  store::StoredMessage once;
  once.view_once = 1;
  store::StoredMessage elsewhere;
  elsewhere.peer = "@carol";
  const std::string ok = own();
  // Each case breaks one rule. An unknown message and one from another chat get the same answer.
  // The group case uses a valid own message, but the account is not in that group.
  struct Case {
    std::string chat, id, detail;
  } cases[] = {
      {"", ok, "chat is empty"},
      {"@bob", put(once), "this message cannot be pinned"},
      {"@bob", put(elsewhere), "not a message of this chat"},
      {"@bob", "0190a0b0-0000-7000-8000-000000000000", "not a message of this chat"},
      {"g:000102030405060708090a0b0c0d0e0f", ok, "not a member of this group"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pin_message(port(), c.chat, c.id).error(), MessengerError::invalid(c.detail))
        << c.detail;
  EXPECT_TRUE(queued().empty());
}

// Retrying depends on what is left: an existing row is restarted, a missing one is rebuilt from
// the stored message, and a message that did not fail is left alone with success.
TEST_F(ChangesTest, RetryRestartsAFailedMessage) {
  // Failed with its row still queued: the row's clock starts again.
  const std::string queued_id = send_text("@bob", "one");
  // Failed after its row went: a new row is built from the stored message.
  const std::string lost_id = own("two");
  const std::string sent_id = own("three");
  {
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).set_status(queued_id, store::MessageStatus::failed));
    ASSERT_TRUE(store::messages(*db).set_status(lost_id, store::MessageStatus::failed));
  }
  // Long enough that the first row would count as overdue if it kept its original start time.
  clock.advance(std::chrono::hours(30));
  ASSERT_TRUE(retry(port(), queued_id));
  ASSERT_TRUE(retry(port(), lost_id));
  ASSERT_TRUE(retry(port(), sent_id));
  EXPECT_EQ(message(queued_id).status, store::MessageStatus::sending);
  EXPECT_EQ(message(lost_id).status, store::MessageStatus::sending);
  EXPECT_EQ(message(sent_id).status, store::MessageStatus::sent);
  {
    // The restarted row is not overdue by the new clock.
    auto db = shared->db();
    // The cutoff is one millisecond before now. A row restarted now lies after it, while one still
    // dated 30 hours back would be listed.
    auto overdue = store::messages(*db).overdue_sending(clock.wall_ms() - 1);
    ASSERT_TRUE(overdue);
    EXPECT_TRUE(overdue->empty());
  }
  auto q = queued();
  // The first message goes on with its old row and only the lost one adds another. A second row
  // for the first could send it twice.
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].row.message_id, lost_id);
  EXPECT_EQ(q[1].content.chat_message().text().text(), "two");
  const auto statuses = status_events();
  // Only the two failed messages change status, so the sent one announces nothing.
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].status, store::status_code(store::MessageStatus::sending));
  EXPECT_EQ(wakes, 3);

  store::StoredMessage received;
  EXPECT_EQ(retry(port(), put(received)).error(),
            MessengerError::invalid("only outgoing messages can be retried"));
}

}  // namespace
}  // namespace orlind::messenger::outbound::testing
