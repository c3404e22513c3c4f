// The chat-list, page, search, read-mark and chat-setting bodies over a real store,
// called as the dispatcher calls them: the handle borrowed, the arguments in their fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/bodies.h"
#include "messenger/base/event.h"
#include "store/tables.h"
#include "support/messenger_object.h"

namespace orlind::ffi {
namespace {

using test::call_on;

// Works on the store through a messenger object without a server of its own. Tests write messages
// with put, run the bodies directly and compare what chats() answers; events are kept in the order
// they arrive.
class ChatBodies : public ::testing::Test {
 protected:
  ChatBodies() {
    m.shared().listen([this](messenger::Event e) { events.push_back(std::move(e)); });
  }
  // Inserts a message directly into the store, so none of the sending or receiving code runs.
  // Without tune it is a plain message with no sender set.
  std::string put(const std::string& chat, std::int64_t at, std::string text,
                  const std::function<void(store::StoredMessage&)>& tune = {}) {
    store::StoredMessage s;
    // The time is part of the id: at 20 the last group is 100000000020, twelve digits as a UUID
    // needs. Later messages get greater ids, and two messages at the same time would get the same
    // one unless tune changes it.
    s.id = "00000000-0000-7000-8000-" + std::to_string(100000000000 + at);
    s.peer = chat;
    s.sent_at = at;
    s.text = std::move(text);
    // Runs last before the insert, so it can override any field, the id included; the id returned
    // is the one after tuning.
    if (tune) tune(s);
    auto db = m.shared().db();
    EXPECT_TRUE(store::messages(*db).insert(s));
    return s.id;
  }
  std::vector<ChatSummary> chats() {
    auto call = call_on<fn::Messenger_list_chats>(m);
    auto r = fn::body(call);
    EXPECT_TRUE(r);
    // A failed call is reported by the EXPECT above and then reads as an empty list, so the caller
    // can go on.
    return r ? *r : std::vector<ChatSummary>{};
  }
  template <class E>
  std::size_t count() const {
    std::size_t n = 0;
    // The test for the event's type is a bool and adds 1 or 0.
    for (const auto& e : events) n += std::holds_alternative<E>(e);
    return n;
  }

  test::MessengerObject m;
  std::vector<messenger::Event> events;
};

TEST_F(ChatBodies, ChatListCarriesTheLastMessageAsTheInterfaceShowsIt) {
  put("@bob", 10, "older");
  put("@bob", 20, "mine", [](auto& s) {
    s.outgoing = true;
    s.status = store::MessageStatus::delivered;
  });
  put("@eve", 30, "secret", [](auto& s) {
    s.view_once = 1;
    s.sender = "@eve";
  });
  put("g:000102030405060708090a0b0c0d0e0f", 5, "", [](auto& s) {
    // The stored kind 3 is expected to come out as account_deleted, with "@bob" as its actor.
    s.notice = store::StoredNotice{3, "@bob", 0, 0, {}};
  });

  // Newest first by last message: @eve at 30, @bob at 20, the group at 5.
  auto list = chats();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].peer, "@eve");
  EXPECT_EQ(list[0].last_text, "");  // a view-once text is never shown in the list
  EXPECT_FALSE(list[0].last_outgoing);
  // Delivery status belongs to outgoing messages; this one came in, so there is none.
  EXPECT_FALSE(list[0].last_status);
  EXPECT_EQ(list[0].unread, 1u);
  EXPECT_EQ(list[1].last_text, "mine");
  EXPECT_EQ(list[1].last_status, MessageStatus::delivered);
  EXPECT_EQ(list[1].last_at_ms, 20);
  EXPECT_TRUE(list[2].is_group);
  ASSERT_TRUE(list[2].last_notice);
  EXPECT_EQ(list[2].last_notice->kind, ChatNoticeKind::account_deleted);
  EXPECT_EQ(list[2].last_notice->actor, "@bob");
}

// One chat read alone answers what the list holds for it, whatever the chat shows, and
// reading one leaves the list's own answers as they were.
TEST_F(ChatBodies, OneChatAnswersItsEntryOfTheList) {
  const std::string group = "g:000102030405060708090a0b0c0d0e0f";
  put("@bob", 10, "older");
  const std::string bob_main = put("@bob", 20, "mine", [](auto& s) {
    s.outgoing = true;
    s.status = store::MessageStatus::delivered;
  });
  // Newer than the main message at 20 but inside a thread, so the single read has to treat threads
  // just as the list does.
  put("@bob", 40, "in a thread", [&](auto& s) { s.thread_root = bob_main; });
  put("@eve", 30, "secret", [](auto& s) {
    s.view_once = 1;
    s.sender = "@eve";
  });
  put(group, 5, "", [](auto& s) { s.notice = store::StoredNotice{3, "@bob", 0, 0, {}}; });
  {
    auto db = m.shared().db();
    // The flags, the pinned message and the view-once text give the compared entries more than
    // default values; equal defaults would hide a field that one of the two reads leaves out.
    ASSERT_TRUE(store::chats(*db).set_flags("@eve", true, true, std::nullopt));
    ASSERT_TRUE(store::chats(*db).set_pin("@bob", {bob_main, 1, "@bob"}));
    ASSERT_TRUE(
        store::chats(*db).set_flags("@empty", true, std::nullopt, std::nullopt));  // no message
  }
  // Returns nothing for a chat that has no entry, while a failed call is reported by the EXPECT.
  // An unknown chat is thus an empty answer, not an error.
  auto one = [&](const std::string& chat) {
    auto call = call_on<fn::Messenger_listed_chat>(m);
    call.a1 = chat;
    auto r = fn::body(call);
    EXPECT_TRUE(r) << chat;
    return r ? *r : std::nullopt;
  };

  const auto list = chats();
  // @bob, @eve and the group. @empty has settings but no message, so it is not listed.
  ASSERT_EQ(list.size(), 3u);
  for (const auto& entry : list) EXPECT_EQ(one(entry.peer), entry) << entry.peer;
  EXPECT_EQ(chats(), list);
  EXPECT_EQ(one("@empty"), std::nullopt);
  EXPECT_EQ(one("@nobody"), std::nullopt);
  EXPECT_EQ(one(""), std::nullopt);

  auto read = call_on<fn::Messenger_mark_read>(m);
  read.a1 = "@eve";
  ASSERT_TRUE(fn::body(read));
  const auto eve = one("@eve");
  ASSERT_TRUE(eve);
  EXPECT_EQ(eve->unread, 0u);
  // @eve stands second although it is pinned: the whole list does not lift pinned chats, and
  // @bob's thread reply at 40 comes before her message at 30.
  EXPECT_EQ(chats()[1], *eve);
}

// The start of the list is the whole list's first chats as the screen orders them (pinned
// first, then the newest, a thread reply counting as its chat's newest message outside
// threads), each entry as the whole list gives it; archived chats are only counted, and
// the own chat comes along wherever it is.
TEST_F(ChatBodies, TheStartOfTheListIsTheWholeListsFirstScreen) {
  put("@old", 1, "oldest");
  // "user-1" is the account's own chat, given an early time so that most of the limits below end
  // before it.
  put("user-1", 2, "a note to myself");
  put("@a", 10, "a");
  put("@b", 20, "b");
  const std::string main = put("@c", 15, "c");
  // Without the rule on threads, 60 would put @c above @e at 50; showing at 15, it falls below @b
  // at 20.
  put("@c", 60, "reply", [&](auto& s) { s.thread_root = main; });  // shows at 15
  put("@d", 40, "d");
  put("@e", 50, "e");
  put("@pin-old", 5, "pinned long ago");
  // The newest message of all, so it would lead the unpinned chats if archiving did not remove it.
  put("@gone", 70, "archived");
  // Needs its own id, as put would give it the one @b already has. Its id is the greater of the
  // two, and @tie comes before @b.
  put("@tie", 20, "same time as b", [](auto& s) { s.id = "00000000-0000-7000-8000-200000000020"; });
  {
    auto db = m.shared().db();
    ASSERT_TRUE(store::chats(*db).set_flags("@pin-old", std::nullopt, true, std::nullopt));
    ASSERT_TRUE(store::chats(*db).set_flags("@gone", std::nullopt, std::nullopt, true));
  }
  // The whole list in the screen's order: stable by pinned, then by the time shown.
  std::vector<ChatSummary> shown;
  for (const auto& c : chats())
    if (!c.archived) shown.push_back(c);
  // The stable sort keeps chats with equal times in the order the list gave them, so the place of
  // @tie before @b comes from the list and not from this sort.
  std::stable_sort(shown.begin(), shown.end(), [](const ChatSummary& x, const ChatSummary& y) {
    if (x.pinned != y.pinned) return x.pinned;
    return x.last_at_ms.value_or(0) > y.last_at_ms.value_or(0);
  });
  std::vector<std::string> order;
  for (const auto& c : shown) order.push_back(c.peer);
  ASSERT_EQ(order, (std::vector<std::string>{"@pin-old", "@e", "@d", "@tie", "@b", "@c", "@a",
                                             "user-1", "@old"}));

  // The limits cover nothing at all, the places around the own chat at index 7, the exact count of
  // nine and a number beyond it.
  for (const std::uint32_t limit : {0u, 1u, 4u, 5u, 6u, 7u, 9u, 100u}) {
    SCOPED_TRACE(limit);
    auto call = call_on<fn::Messenger_first_chats>(m);
    call.a1 = limit;
    auto start = fn::body(call);
    ASSERT_TRUE(start);
    // The archived count does not depend on the limit; even a limit of 0 answers it.
    EXPECT_EQ(start->archived, 1u);
    const std::size_t n = std::min<std::size_t>(limit, shown.size());
    std::vector<ChatSummary> expected(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(n));
    // Limit 7 gives the first seven and then the own chat, eight in all, and limit 0 gives the own
    // chat alone. From 8 on it is already among the first, so adding it would list it twice.
    if (n < 8) expected.push_back(shown[7]);  // the own chat, below the start
    EXPECT_EQ(start->chats, expected);
  }
}

TEST_F(ChatBodies, PagesAndSearchAnswerConvertedMessages) {
  const std::string a = put("@bob", 1, "100% sure");
  const std::string b = put("@bob", 2, "fully sure");
  put("@bob", 3, "not at all");

  auto page = call_on<fn::Messenger_list_messages>(m);
  page.a1 = "@bob";
  // The page starts after this message and goes back in time, so the message itself is not in it.
  // The three older ones come newest first, which puts the one at time 1 at index 2.
  page.a2 = put("@bob", 4, "newest");
  page.a3 = 4'294'967'295u;  // clamped, not refused
  auto got = fn::body(page);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[2].id, a);

  // The query is text to find, never a pattern: "%" matches only itself.
  struct Case {
    std::string query;
    std::optional<std::string> chat;
    // Found messages come newest first, so b stands before a. The first query also shows that
    // spaces around it are dropped and case is ignored; a query of blanks finds nothing and is no
    // error.
    std::vector<std::string> ids;
  } cases[] = {{" SURE ", std::nullopt, {b, a}},
               {"%", std::nullopt, {a}},
               {"_", std::nullopt, {}},
               {"sure", std::string("@carol"), {}},
               {" \t ", std::nullopt, {}}};
  for (const auto& c : cases) {
    auto search = call_on<fn::Messenger_search_messages>(m);
    search.a1 = c.query;
    search.a2 = c.chat;
    search.a3 = 50;
    auto found = fn::body(search);
    ASSERT_TRUE(found) << c.query;
    std::vector<std::string> ids;
    for (const auto& x : *found) ids.push_back(x.id);
    EXPECT_EQ(ids, c.ids) << c.query;
  }
}

TEST_F(ChatBodies, SettingsReadMarksAndDeletionThroughTheBodies) {
  put("@bob", 1, "hello", [](auto& s) { s.sender = "@bob"; });

  auto flags = call_on<fn::Messenger_set_chat_flags>(m);
  flags.a1 = "@bob";
  // Only the third argument is set. The second stays empty, and the chat is still not muted
  // afterwards: a flag left out is not changed.
  flags.a3 = true;
  ASSERT_TRUE(fn::body(flags));
  auto secure = call_on<fn::Messenger_set_chat_block_screenshots>(m);
  secure.a1 = "@bob";
  secure.a2 = true;
  ASSERT_TRUE(fn::body(secure));
  auto timer = call_on<fn::Messenger_set_chat_timer>(m);
  timer.a1 = "@bob";
  timer.a2 = 3600;
  ASSERT_TRUE(fn::body(timer));
  auto list = chats();
  // The settings do not create further chats; the three calls work on the one entry that the
  // message made.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].pinned);
  EXPECT_FALSE(list[0].muted);
  EXPECT_TRUE(list[0].secure);
  EXPECT_EQ(list[0].expires_in_s, 3600u);
  ASSERT_TRUE(list[0].last_notice);  // the timer's notice line is the newest message
  EXPECT_EQ(list[0].last_notice->kind, ChatNoticeKind::timer_changed);
  EXPECT_FALSE(list[0].last_notice->actor);  // set by the account itself

  auto read = call_on<fn::Messenger_mark_read>(m);
  read.a1 = "@bob";
  ASSERT_TRUE(fn::body(read));
  EXPECT_EQ(count<messenger::events::ChatRead>(), 1u);
  EXPECT_EQ(chats()[0].unread, 0u);

  auto off = call_on<fn::Messenger_set_read_receipts>(m);
  off.a1 = false;
  ASSERT_TRUE(fn::body(off));
  auto on = call_on<fn::Messenger_read_receipts>(m);
  // Reads back through the second body what the first one stored.
  EXPECT_EQ(fn::body(on), false);

  auto del = call_on<fn::Messenger_delete_chat>(m);
  del.a1 = "@bob";
  ASSERT_TRUE(fn::body(del));
  // The pin, the timer and its notice do not keep the chat in the list once it is deleted.
  EXPECT_TRUE(chats().empty());
}

// The arguments are chosen so that each body refuses for one reason: an empty chat id, a timer one
// second below the least of 5, and the account's own chat.
TEST_F(ChatBodies, RefusalsAreInvalidArgumentErrors) {
  auto flags = call_on<fn::Messenger_set_chat_flags>(m);
  auto timer = call_on<fn::Messenger_set_chat_timer>(m);
  timer.a1 = "@bob";
  timer.a2 = 4;
  auto typing = call_on<fn::Messenger_set_typing>(m);
  typing.a1 = "user-1";  // the account's own chat
  typing.a2 = true;
  // The bodies run while this table is being filled, so the three answers exist before the first
  // check.
  struct Case {
    const char* what;
    std::expected<Unit, MessengerError> answer;
    std::string message;
  } cases[] = {
      {"flags without a chat", fn::body(flags), "invalid argument: peer_user_id is empty"},
      {"timer of 4 s", fn::body(timer),
       "invalid argument: the timer must be 0 or 5 seconds to 365 days"},
      {"typing to oneself", fn::body(typing), "invalid argument: peer_user_id"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.answer) << c.what;
    EXPECT_EQ(c.answer.error().kind, MessengerErrorKind::invalid) << c.what;
    EXPECT_EQ(c.answer.error().message, c.message) << c.what;
  }
  // A refusal must come before anything is announced.
  EXPECT_TRUE(events.empty());
}

// Every body of this area answers a closed messenger with the closed error, whatever its
// arguments.
TEST(ChatBodiesClosed, AnswerMessengerIsClosed) {
  // mkdtemp replaces the X characters in place, so this has to be a string of its own that can be
  // written to, and it holds the real path afterwards.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "orlind-ffi-chats-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  // Clears the directory however the test ends, including an early return from an ASSERT. It is
  // declared before the messenger, so it is destroyed after it, when this test's reference to the
  // messenger is gone.
  struct Remove {
    std::filesystem::path dir;
    ~Remove() {
      std::error_code ignored;
      // The overload with an error code reports a failed removal there instead of throwing out of
      // a destructor.
      std::filesystem::remove_all(dir, ignored);
    }
  } remove{pattern};
  auto object = test::open_offline(remove.dir / "profile", 3);
  ASSERT_TRUE(object);
  // The messenger is closed but its object stays alive, so the calls reach the bodies and the
  // error is their own answer, not that of a missing handle.
  object->core->close();
  auto& pool = pool_of<objects::Messenger>();
  // Fills self by way of the pool, as a real handle would be. The id has to be in the pool for the
  // lookup, so it is released only after the call has attached and locked the object.
  auto borrow = [&]<typename F>(F& call) {
    auto id = pool.insert(object);
    call.self.attach(id, pool.lookup(id));
    call.self.lock();
    pool.release(id);
  };
  auto check = [&]<typename F>(F call, const char* what) {
    borrow(call);
    // Sets the chat only where the first argument can take a string. Calls with another kind of
    // first argument, or with none, keep their defaults.
    if constexpr (requires { call.a1 = std::string("@bob"); }) call.a1 = "@bob";
    auto r = fn::body(call);
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().kind, MessengerErrorKind::closed) << what;
    EXPECT_EQ(r.error().message, "messenger is closed") << what;
  };
  // Each call is new and holds default arguments apart from the chat, so several would be
  // incomplete on an open messenger; the closed error has to come first.
  check(fn::Messenger_list_chats{}, "list_chats");
  check(fn::Messenger_listed_chat{}, "listed_chat");
  check(fn::Messenger_list_messages{}, "list_messages");
  check(fn::Messenger_search_messages{}, "search_messages");
  check(fn::Messenger_mark_read{}, "mark_read");
  check(fn::Messenger_set_typing{}, "set_typing");
  check(fn::Messenger_read_receipts{}, "read_receipts");
  check(fn::Messenger_set_read_receipts{}, "set_read_receipts");
  check(fn::Messenger_set_chat_flags{}, "set_chat_flags");
  check(fn::Messenger_set_chat_block_screenshots{}, "set_chat_block_screenshots");
  check(fn::Messenger_set_chat_timer{}, "set_chat_timer");
  check(fn::Messenger_delete_chat{}, "delete_chat");
}

}  // namespace
}  // namespace orlind::ffi
