// The bot bodies against a loopback server that answers what a test chooses: what each call
// sends, how odd or hostile answers are taken, how the stored list follows the answers, and
// the button press with its outbox row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "account/test_https.h"
#include "api/bodies.h"
#include "bot_accounts.pb.h"
#include "content.pb.h"
#include "errors.pb.h"
#include "messenger/base/shared.h"
#include "messenger/records/bots/bots.h"
#include "store/tables.h"
#include "support/messenger_object.h"
#include "util/uuid.h"

namespace orlind::ffi {
namespace {

using account::testing::Reply;
using account::testing::SeenRequest;
using account::testing::TestHttpServer;
using test::call_on;
using test::MessengerObject;
namespace bots = messenger::bots;

// Status 200 with the message in its wire form, which the bodies parse as a success.
Reply ok(const google::protobuf::MessageLite& m) {
  return Reply{200, m.SerializeAsString()};
}

// Status and error code are chosen apart from each other, so a test can pair them freely, such as
// 401 with BadRequest. Leaving out retry gives 0, which comes back to the caller as a
// retry_after_s of 0.
Reply refusal(unsigned status, v1::Error::Code code, std::uint32_t retry = 0) {
  v1::Error e;
  e.set_code(code);
  e.set_message("no");
  e.set_retry_after_s(retry);
  return Reply{status, e.SerializeAsString()};
}

// Sets the id, the name and a creation time of 1000 and nothing else, so the converted bot is
// expected as {id, name, 1000, false, nullopt} unless a test adds a status or a provisioner.
v1::BotInfo wire_bot(std::string id, std::string name) {
  v1::BotInfo b;
  b.set_user_id(std::move(id));
  b.set_name(std::move(name));
  b.set_created_at_ms(1000);
  return b;
}

// Joins one messenger object to a loopback server. A test sets the reply with answer_with, runs a
// body directly through call_on and fn::body, then reads back the stored bots, messages, outbox
// rows and collected events. Nothing is reset between calls inside a test, so event counts are
// totals since the fixture was built.
class BotBodies : public ::testing::Test {
 protected:
  // The handler and the listener both capture this and use only mutex, answer and events. Those
  // are declared ahead of the server and the messenger, so they exist before either can call back.
  BotBodies()
      : server(
            [this](const SeenRequest& r) {
              // The lock is held while the answer runs, not just while it is looked up. An answer
              // must therefore not call answer_with or count, which would take the same
              // non-recursive mutex again.
              std::lock_guard lock(mutex);
              // Until a test sets an answer, a request gets 404 with an empty body, so a test that
              // sets none gets no useful data from the service.
              return answer ? answer(r) : Reply{404, {}};
            },
            true),
        m({}, &clock, server.url()) {
    // Listening starts in the constructor body, after m is complete, so events raised while m was
    // being built are not collected.
    m.shared().listen([this](messenger::Event e) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    });
  }

  // Replaces the earlier answer as a whole. Tests often capture their locals by reference, which
  // lets them change the next reply without setting the answer again, but ties the answer to the
  // scope of those locals.
  void answer_with(std::function<Reply(const SeenRequest&)> f) {
    std::lock_guard lock(mutex);
    answer = std::move(f);
  }
  // Gives each stored bot as "id=name" in stored order, so one comparison checks membership, names
  // and order together.
  std::vector<std::string> stored_ids() {
    auto known = bots::known_bots(*m.shared().db());
    std::vector<std::string> out;
    for (const auto& b : known.value()) out.push_back(b.user_id + "=" + b.name);
    return out;
  }
  // Writes entries named "old " plus the id and created at 1, values the service's replies never
  // use here. An entry that still reads "old bot-1" was therefore not rewritten by an answer.
  void store_bots(const std::vector<std::string>& ids) {
    std::vector<bots::BotInfo> list;
    for (const auto& id : ids)
      list.push_back({id, "old " + id, 1, false, std::nullopt, false, std::nullopt, ""});
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves this helper only,
    // not the test that called it.
    ASSERT_TRUE(bots::save_bots(*m.shared().db(), list));
  }
  template <class E>
  std::size_t count() {
    // The listener appends to events under the same mutex, so the count never walks a vector that
    // is being grown.
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(),
                      [](const messenger::Event& e) { return std::holds_alternative<E>(e); }));
  }
  // A received message with buttons in the chat with the bot; its id.
  std::string received(std::vector<store::StoredButton> buttons, bool outgoing = false,
                       std::string id = util::Uuid::now_v7().to_string()) {
    // The peer is fixed to "bot-1", so tests about another bot's chat build their message by hand.
    store::StoredMessage msg;
    msg.id = id;
    msg.peer = "bot-1";
    msg.outgoing = outgoing;
    msg.sent_at = 5;
    msg.text = "pick one";
    msg.buttons = std::move(buttons);
    // EXPECT_TRUE rather than ASSERT_TRUE, because the function returns a string and ASSERT_TRUE
    // only compiles in a void one.
    EXPECT_TRUE(store::messages(*m.shared().db()).insert(msg));
    return id;
  }
  std::vector<store::OutboxEntry> outbox() {
    std::vector<store::OutboxEntry> out;
    auto db = m.shared().db();
    // The walk starts at 0 and moves on by the number of the last row read. It ends only because
    // next_any answers a row past the cursor.
    std::int64_t cursor = 0;
    for (;;) {
      auto e = store::outbox(*db).query(store::OutboxWalk::next_any, cursor);
      if (!e || !*e) break;
      // The row number is taken before the entry is moved into the result.
      cursor = (*e)->n;
      out.push_back(std::move(**e));
    }
    return out;
  }
  std::expected<std::vector<BotInfo>, MessengerError> list_bots() {
    auto c = call_on<fn::Messenger_list_bots>(m);
    return fn::body(c);
  }
  // The first argument is the stored message's id and the second the button's own id, not its
  // label: "no" presses the button shown as "No".
  std::expected<Unit, MessengerError> press(const std::string& message, const std::string& button) {
    auto c = call_on<fn::Messenger_press_button>(m);
    c.a1 = message;
    c.a2 = button;
    return fn::body(c);
  }

  // Guards answer and events, which the server's handler and the messenger's listener reach as
  // well as the test.
  std::mutex mutex;
  std::function<Reply(const SeenRequest&)> answer;
  std::vector<messenger::Event> events;
  // Time stands still unless a test moves it, which is why stored and sent times can be compared
  // for equality with the clock.
  util::ManualClock clock{1'700'000'000'000};
  // Placed after mutex and answer so that it is built after them and destroyed before them; its
  // handler uses both.
  TestHttpServer server;
  // Last, because its constructor takes the clock and the server's address; it is also the first
  // to be destroyed, while the server still exists.
  MessengerObject m;
};

// Runs one table of names through both create calls, since bots and provisioners share the same
// name rule, and checks that a refusal happens before a request leaves.
TEST_F(BotBodies, NamesAreTrimmedAndCountedInCharactersBeforeAnythingIsSent) {
  std::vector<std::string> sent;
  answer_with([&](const SeenRequest& r) {
    v1::CreateBotRequest req;
    // The provisioner's request is read as a CreateBotRequest too. That works because the name is
    // found in the same field of both messages.
    EXPECT_TRUE(req.ParseFromString(r.body));
    sent.push_back(req.name());
    if (r.target == "/v1/bots/provisioners") {
      v1::ProvisionerCreated p;
      p.set_provisioner_id("p1");
      p.set_token("secret");
      return ok(p);
    }
    v1::BotCreated c;
    c.set_user_id("bot-" + std::to_string(sent.size()));
    c.set_device_id(2);
    c.set_device_token("t");
    return ok(c);
  });
  std::string emoji64, emoji65, letters40;
  // Each emoji is one character in four UTF-8 bytes, so 64 of them take 256 bytes. A limit counted
  // in bytes would refuse this name.
  for (int i = 0; i < 64; ++i) emoji64 += "\xf0\x9f\x98\x80";
  emoji65 = emoji64 + "\xf0\x9f\x98\x80";
  // Forty two-byte letters make 80 bytes: over 64 in bytes, well under it in characters.
  for (int i = 0; i < 40; ++i) letters40 += "\xc3\xa9";
  struct Case {
    std::string given;
    std::optional<std::string> sent;  // none: refused
  };
  // The limit is met from both sides, 64 accepted and 65 refused, in one-byte and four-byte
  // characters. A name of spaces is trimmed to nothing and so refused like the empty one.
  const std::vector<Case> cases = {
      {"  Helper \t\n", "Helper"}, {emoji64, emoji64},
      {letters40, letters40},      {std::string(64, 'a'), std::string(64, 'a')},
      {emoji65, std::nullopt},     {std::string(65, 'a'), std::nullopt},
      {"   ", std::nullopt},       {"", std::nullopt}};
  for (const bool provisioner : {false, true}) {
    for (const auto& c : cases) {
      // Remembered so that an accepted name must add exactly one request and a refused name none.
      const std::size_t before = sent.size();
      std::optional<MessengerError> error;
      if (provisioner) {
        auto call = call_on<fn::Messenger_create_bot_provisioner>(m);
        call.a1 = c.given;
        auto r = fn::body(call);
        if (!r) error = r.error();
      } else {
        auto call = call_on<fn::Messenger_create_bot>(m);
        call.a1 = c.given;
        auto r = fn::body(call);
        if (!r) error = r.error();
      }
      if (c.sent) {
        EXPECT_FALSE(error) << c.given;
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back(), *c.sent);
      } else {
        ASSERT_TRUE(error) << c.given;
        EXPECT_EQ(error->kind, MessengerErrorKind::invalid);
        EXPECT_EQ(error->message, "invalid argument: bot name must be 1-64 characters");
        EXPECT_EQ(sent.size(), before);
      }
    }
    // Renaming applies the same rule: a single space is empty once trimmed, and is refused
    // although the bot's id is given.
    auto rename = call_on<fn::Messenger_rename_bot>(m);
    rename.a1 = "bot-1";
    rename.a2 = " ";
    EXPECT_EQ(fn::body(rename).error().kind, MessengerErrorKind::invalid);
  }
  // Four accepted names in two passes make eight requests. Equal counts also show that the two
  // refused renames sent nothing.
  EXPECT_EQ(server.requests().size(), sent.size());
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.headers.at("authorization"), "Bearer token");
    EXPECT_EQ(r.headers.at("content-type"), "application/x-protobuf");
  }
}

TEST_F(BotBodies, CreatedBotsReplaceTheirStoredEntryAndTheirCredentialsComeBackOnce) {
  // "bot-1" is stored beforehand so that the creation answering with that id meets an existing
  // entry.
  store_bots({"bot-1", "bot-2"});
  v1::BotCreated answer;
  answer.set_user_id("bot-1");
  // A device id of 0 in the answer comes back to the caller as 1, as the credentials compared
  // below show.
  answer.set_device_id(0);
  answer.set_device_token("bot-secret");
  // The answer is captured by reference, so the later changes to it shape the following replies
  // without another answer_with.
  answer_with([&](const SeenRequest&) { return ok(answer); });

  // No bot record in the answer: the requested name and the current time are stored.
  auto c = call_on<fn::Messenger_create_bot>(m);
  c.a1 = " Fresh ";
  auto made = fn::body(c);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_EQ(*made, (BotCredentials{"bot-1", 1, "bot-secret", "Fresh"}));
  // The old "bot-1" entry is taken out and the new one put at the end, so the order becomes bot-2,
  // bot-1 and the id is not held twice.
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"bot-2=old bot-2", "bot-1=Fresh"}));
  EXPECT_EQ(bots::known_bots(*m.shared().db()).value().back().created_at_ms, clock.wall_ms());

  // With a record, the record is kept, and the device id is the service's.
  *answer.mutable_bot() = wire_bot("bot-3", "Named by service");
  answer.set_user_id("bot-3");
  answer.set_device_id(4);
  c = call_on<fn::Messenger_create_bot>(m);
  c.a1 = "Asked";
  made = fn::body(c);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->device_id, 4u);
  // The service's name wins over "Asked", the name sent with the request.
  EXPECT_EQ(made->name, "Named by service");
  EXPECT_EQ(stored_ids().back(), "bot-3=Named by service");

  // An answer that names no account is refused and keeps nothing.
  answer.set_user_id("");
  // The record has to go as well, since it still carries the id "bot-3" from the step before.
  answer.clear_bot();
  c = call_on<fn::Messenger_create_bot>(m);
  c.a1 = "Nobody";
  EXPECT_EQ(fn::body(c).error().kind, MessengerErrorKind::server);
  // The three are bot-2, bot-1 and bot-3; "Nobody" was not added.
  EXPECT_EQ(stored_ids().size(), 3u);
}

TEST_F(BotBodies, MalformedAndRefusingAnswersAreErrorsThatLeaveTheStoredListAlone) {
  store_bots({"bot-1"});
  const auto before = stored_ids();
  struct Case {
    Reply reply;
    MessengerErrorKind kind;
    std::uint32_t retry;
  };
  // The kind follows the code in the error body, not the HTTP status: 401 with BadRequest is
  // invalid, not unauthorized. A 500 whose body cannot be read falls back to server, and the reply
  // with its third field set ends as a network error.
  const std::vector<Case> cases = {
      {Reply{200, "\xff\xff\xff"}, MessengerErrorKind::server, 0},
      {Reply{200, std::string("\x0a\x05", 2)}, MessengerErrorKind::server, 0},  // cut short
      {refusal(429, v1::Error::RateLimited, 30), MessengerErrorKind::rate_limited, 30},
      {refusal(404, v1::Error::NotFound), MessengerErrorKind::not_found, 0},
      {refusal(401, v1::Error::BadRequest), MessengerErrorKind::invalid, 0},
      {Reply{500, "not an error body"}, MessengerErrorKind::server, 0},
      {Reply{200, {}, true}, MessengerErrorKind::network, 0},
  };
  for (const auto& c : cases) {
    // Set anew for each case, because the lambda refers to the loop's c.
    answer_with([&](const SeenRequest&) { return c.reply; });
    auto list = list_bots();
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().kind, c.kind) << list.error().message;
    EXPECT_EQ(list.error().retry_after_s, c.retry);
    // Rename and delete would change the stored list on success, so they meet the same reply as
    // the listing before the list is compared.
    auto rename = call_on<fn::Messenger_rename_bot>(m);
    rename.a1 = "bot-1";
    rename.a2 = "New";
    EXPECT_EQ(fn::body(rename).error().kind, c.kind);
    auto remove = call_on<fn::Messenger_delete_bot>(m);
    remove.a1 = "bot-1";
    EXPECT_EQ(fn::body(remove).error().kind, c.kind);
    EXPECT_EQ(stored_ids(), before);
  }
  // None of those was the service's sign-out.
  EXPECT_FALSE(m.shared().logged_out.load());
  // The 401 row is the close case: without the Unauthorized code it must not raise the event.
  EXPECT_EQ(count<messenger::events::LoggedOut>(), 0u);
}

// Two kinds of call are refused twice each. The second round runs when the messenger is already
// signed out and must still answer with the unauthorized error.
TEST_F(BotBodies, AnUnauthorisedAnswerSignsOutOnceAndIsStillAnswered) {
  answer_with([](const SeenRequest&) { return refusal(401, v1::Error::Unauthorized); });
  for (int i = 0; i < 2; ++i) {
    auto list = list_bots();
    EXPECT_EQ(list.error().kind, MessengerErrorKind::unauthorized);
    auto prov = call_on<fn::Messenger_list_bot_provisioners>(m);
    EXPECT_EQ(fn::body(prov).error().kind, MessengerErrorKind::unauthorized);
  }
  EXPECT_TRUE(m.shared().logged_out.load());
  // Four refusals, one event: only the first change to signed out is announced.
  EXPECT_EQ(count<messenger::events::LoggedOut>(), 1u);
}

TEST_F(BotBodies, ListRenameAndDeleteKeepTheStoredListInStepWithTheService) {
  v1::BotList listed;
  *listed.add_bots() = wire_bot("bot-1", "One");
  auto two = wire_bot("bot-2", "Two");
  // Status 1 is what turns the fourth field of the expected entry to true; bot-1 has no status and
  // stays false.
  two.set_status(1);
  two.set_provisioner_id("p9");
  two.set_online(true);
  two.set_online_since_ms(77);
  *listed.add_bots() = two;
  answer_with([&](const SeenRequest& r) -> Reply {
    if (r.target == "/v1/bots/list") {
      EXPECT_TRUE(r.body.empty());
      return ok(listed);
    }
    if (r.target == "/v1/bots/rename") {
      v1::RenameBotRequest req;
      EXPECT_TRUE(req.ParseFromString(r.body));
      // Echoes the name it received, so "Deux" in the result shows that the spaces were removed
      // before sending.
      return ok(wire_bot(req.user_id(), req.name()));
    }
    v1::DeleteBotRequest req;
    EXPECT_TRUE(req.ParseFromString(r.body));
    EXPECT_EQ(req.user_id(), "bot-1");
    v1::BotList rest;
    *rest.add_bots() = wire_bot("bot-7", "Seven");  // the service's list, not the stored one
    return ok(rest);
  });
  auto list = list_bots();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (std::vector<BotInfo>{{"bot-1", "One", 1000, false, std::nullopt},
                                         {"bot-2", "Two", 1000, true, "p9"}}));
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"bot-1=One", "bot-2=Two"}));

  auto rename = call_on<fn::Messenger_rename_bot>(m);
  rename.a1 = "bot-2";
  rename.a2 = "  Deux ";
  auto renamed = fn::body(rename);
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->name, "Deux");
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"bot-1=One", "bot-2=Deux"}));
  // Counted from the start of the test, so the listing and the rename together raised exactly one.
  EXPECT_EQ(count<messenger::events::ChatChanged>(), 1u);
  // A bot the stored list does not hold is answered but not added.
  rename.a1 = "bot-9";
  rename.a2 = "Nine";
  auto unknown = fn::body(rename);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->user_id, "bot-9");
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"bot-1=One", "bot-2=Deux"}));

  // Deleting answers and keeps the service's remaining list, and the bot's chat goes.
  received({{"b", "B", 0, false}});
  // A second message, without buttons, whose id is kept so that its removal can be checked after
  // the delete.
  store::StoredMessage in_chat;
  in_chat.id = util::Uuid::now_v7().to_string();
  in_chat.peer = "bot-1";
  in_chat.sent_at = 9;
  in_chat.text = "hello";
  ASSERT_TRUE(store::messages(*m.shared().db()).insert(in_chat));
  auto remove = call_on<fn::Messenger_delete_bot>(m);
  remove.a1 = "bot-1";
  auto left = fn::body(remove);
  ASSERT_TRUE(left.has_value()) << left.error().message;
  EXPECT_EQ(*left, (std::vector<BotInfo>{{"bot-7", "Seven", 1000, false, std::nullopt}}));
  // bot-2 was not deleted by the call, yet it leaves as well: the stored list becomes exactly what
  // the service answered.
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"bot-7=Seven"}));
  // The outer value is the result of the query and the inner one the row, so this asks for a query
  // that worked and found nothing.
  EXPECT_FALSE(store::messages(*m.shared().db()).find(in_chat.id).value().has_value());
}

TEST_F(BotBodies, ProvisionersAreCreatedListedAndDeletedWithOrWithoutTheirBots) {
  std::vector<SeenRequest> deletes;
  v1::BotList service_bots;
  *service_bots.add_bots() = wire_bot("bot-1", "Stays");
  // The two creation and listing targets return early; what is left is taken as a delete,
  // recorded, and answered with the remaining provisioners.
  answer_with([&](const SeenRequest& r) -> Reply {
    if (r.target == "/v1/bots/provisioners") {
      v1::ProvisionerCreated p;
      p.set_provisioner_id("p1");
      p.set_token("prov-secret");
      v1::CreateProvisionerRequest req;
      EXPECT_TRUE(req.ParseFromString(r.body));
      // "Named" gets a record with a name, which wins. "Blank" gets a record without one and
      // "Plain" gets none, and both keep the trimmed name that was asked for.
      if (req.name() == "Named") p.mutable_provisioner()->set_name("Service name");
      if (req.name() == "Blank") p.mutable_provisioner()->set_bot_count(3);
      return ok(p);
    }
    if (r.target == "/v1/bots/list") return ok(service_bots);
    v1::ProvisionerList list;
    auto& p = *list.add_provisioners();
    p.set_provisioner_id("p2");
    p.set_name("Other");
    p.set_created_at_ms(12);
    p.set_bot_count(-4);  // a negative count is no count
    if (r.target == "/v1/bots/provisioners/list") {
      EXPECT_TRUE(r.body.empty());
      return ok(list);
    }
    deletes.push_back(r);
    return ok(list);
  });
  for (const auto& [asked, want] : std::vector<std::pair<std::string, std::string>>{
           {" Plain ", "Plain"}, {"Named", "Service name"}, {"Blank", "Blank"}}) {
    auto c = call_on<fn::Messenger_create_bot_provisioner>(m);
    c.a1 = asked;
    auto made = fn::body(c);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, (BotProvisionerCreated{"p1", "prov-secret", want}));
  }
  auto list = call_on<fn::Messenger_list_bot_provisioners>(m);
  EXPECT_EQ(fn::body(list).value(), (std::vector<BotProvisionerInfo>{{"p2", "Other", 12, 0}}));

  // Keeping the bots: field 2 goes out set, and no chat is touched.
  store_bots({"bot-1", "bot-2"});
  // Lies in bot-1's chat and must outlive both deletes, as bot-1 stays in the service's list.
  const std::string kept_chat = received({{"b", "B", 0, false}});
  auto d = call_on<fn::Messenger_delete_bot_provisioner>(m);
  d.a1 = "p1";
  d.a2 = true;
  ASSERT_TRUE(fn::body(d).has_value());
  ASSERT_EQ(deletes.size(), 1u);
  // Field 1 is 0a, then length 02, then "p1"; field 2 is 10 with the value 01. That makes six
  // bytes.
  EXPECT_EQ(deletes[0].body, std::string("\x0a\x02p1\x10\x01", 6));
  // The service's list holds only bot-1, so two entries mean that the stored list was not replaced
  // by it when the bots are kept.
  EXPECT_EQ(stored_ids().size(), 2u);

  // Without them: no field 2, the bots that left the service's list lose their chats.
  store::StoredMessage other;
  other.id = util::Uuid::now_v7().to_string();
  other.peer = "bot-2";
  other.sent_at = 3;
  other.text = "from two";
  ASSERT_TRUE(store::messages(*m.shared().db()).insert(other));
  // The same call object is used again, so a1 still names "p1".
  d.a2 = false;
  auto left = fn::body(d);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->size(), 1u);
  ASSERT_EQ(deletes.size(), 2u);
  // False is expressed by leaving field 2 out, which shortens the body from six bytes to four.
  EXPECT_EQ(deletes[1].body, std::string("\x0a\x02p1", 4));
  // The entry now has the service's name instead of "old bot-1", so the stored list was taken anew
  // and not merely cut down.
  EXPECT_EQ(stored_ids(), (std::vector<std::string>{"bot-1=Stays"}));
  EXPECT_FALSE(store::messages(*m.shared().db()).find(other.id).value().has_value());
  EXPECT_TRUE(
      store::messages(*m.shared().db()).find(kept_chat).value().has_value());  // bot-1's chat stays
}

TEST_F(BotBodies, AButtonIsPressedOnceAndTellsTheBotWhichOne) {
  const std::string id = received({{"yes", "Yes", 1, false}, {"no", "No", 2, false}});
  ASSERT_TRUE(press(id, "no").has_value());
  auto row = store::messages(*m.shared().db()).find(id).value().value();
  EXPECT_FALSE(row.buttons[0].pressed);
  EXPECT_TRUE(row.buttons[1].pressed);
  auto rows = outbox();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].item.peer_user_id, "bot-1");
  // The row is not tied to a stored message: a press is sent without becoming a line in the chat.
  EXPECT_FALSE(rows[0].message_id.has_value());
  v1::Content content;
  ASSERT_TRUE(content.ParseFromArray(rows[0].item.content.data(),
                                     static_cast<int>(rows[0].item.content.size())));
  ASSERT_TRUE(content.has_bot_button_press());
  const auto& p = content.bot_button_press();
  EXPECT_EQ(p.button_id(), "no");
  EXPECT_EQ(p.conversation().user_id(), "bot-1");
  // The press carries the message id as the UUID's 16 raw bytes, not as the text the store uses.
  const auto uuid_bytes = util::Uuid::parse(id)->bytes();
  EXPECT_EQ(p.message_id(), std::string(uuid_bytes.begin(), uuid_bytes.end()));
  EXPECT_EQ(p.pressed_at_ms(), m.shared().now_ms());
  EXPECT_EQ(count<messenger::events::MessageUpdated>(), 1u);

  // Pressed once: a second press (of any button) changes and sends nothing.
  ASSERT_TRUE(press(id, "yes").has_value());
  // The second press reports success, so only the unchanged counts and the unpressed "yes" show
  // that it did nothing.
  EXPECT_EQ(outbox().size(), 1u);
  EXPECT_EQ(count<messenger::events::MessageUpdated>(), 1u);
  EXPECT_FALSE(store::messages(*m.shared().db()).find(id).value().value().buttons[0].pressed);
}

// Each case fails for a different reason, and the error text is compared too, since four of the
// five share the kind invalid.
TEST_F(BotBodies, PressesOfWhatIsNoBotButtonAreRefusedAndChangeNothing) {
  const std::string id = received({{"go", "Go", 0, false}});
  const std::string own = received({{"go", "Go", 0, false}}, true);
  // Its id cannot be turned into the raw UUID bytes a press must carry. Message and button are
  // otherwise valid, so only the id can cause the refusal.
  const std::string not_uuid = received({{"go", "Go", 0, false}}, false, "legacy-id-1");
  struct Case {
    std::string message, button;
    MessengerErrorKind kind;
    std::string text;
  };
  // "GO" against "go" shows that button ids are matched with their case, and the empty id matches
  // no button either.
  for (const auto& c : std::vector<Case>{
           {"no-such", "go", MessengerErrorKind::not_found, "no such message"},
           {own, "go", MessengerErrorKind::invalid, "invalid argument: not a bot's message"},
           {id, "GO", MessengerErrorKind::invalid, "invalid argument: no such button"},
           {id, "", MessengerErrorKind::invalid, "invalid argument: no such button"},
           {not_uuid, "go", MessengerErrorKind::invalid, "invalid argument: message id"}}) {
    auto r = press(c.message, c.button);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message, c.text);
  }
  // The refused press of the message with no UUID left its button unpressed.
  EXPECT_FALSE(store::messages(*m.shared().db()).find(not_uuid).value().value().buttons[0].pressed);
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(count<messenger::events::MessageUpdated>(), 0u);
}

TEST_F(BotBodies, StoredBotsAreShownAsBotsInTheChatListAndTheirProfiles) {
  store_bots({"bot-1"});
  // A message without buttons is enough to give bot-1 a chat, and so a place in the list.
  received({});
  store::StoredMessage from_person;
  from_person.id = util::Uuid::now_v7().to_string();
  from_person.peer = "person-1";
  from_person.sent_at = 6;
  from_person.text = "hi";
  ASSERT_TRUE(store::messages(*m.shared().db()).insert(from_person));

  auto chats = call_on<fn::Messenger_list_chats>(m);
  auto listed = fn::body(chats);
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& c : *listed) {
    EXPECT_EQ(c.is_bot, c.peer == "bot-1") << c.peer;
    // The title comes from the stored bot list; the message itself carries no name.
    if (c.peer == "bot-1") EXPECT_EQ(c.title, "old bot-1");
  }
  // No answer is set in this test, so both profiles have to succeed without data from the service.
  for (const std::string peer : {"bot-1", "person-1"}) {
    auto profile = call_on<fn::Messenger_user_profile>(m);
    profile.a1 = peer;
    auto shown_profile = fn::body(profile);
    ASSERT_TRUE(shown_profile.has_value()) << peer << " " << shown_profile.error().message;
    EXPECT_EQ(shown_profile->is_bot, peer == "bot-1");
  }
}

}  // namespace
}  // namespace orlind::ffi
