// Sending text: message and outbox row in one transaction, events and wake-up after it.
#include "messenger/pipelines/outbound/send_text.h"

#include <gtest/gtest.h>

#include "outbound/support.h"
#include "store/tables.h"

namespace orlind::messenger::outbound::testing {
namespace {

TextMessage msg(std::string chat, std::string text, std::optional<std::string> reply = std::nullopt) {
  TextMessage m;
  m.chat_id = std::move(chat);
  m.text = std::move(text);
  m.reply_to = std::move(reply);
  return m;
}

class SendTextTest : public OutboxTest {
 protected:
  std::expected<MessageView, MessengerError> send(TextMessage m) {
    SendPort port{*shared, *media, expiry_state, [this] { return closed; }, [this] { ++wakes; }};
    return send_text_with(port, m, services);
  }
  std::string stored_message(store::StoredMessage m) {
    m.id = util::Uuid::now_v7().to_string();
    if (m.peer.empty()) m.peer = "@bob";
    auto db = shared->db();
    EXPECT_TRUE(store::messages(*db).insert(m));
    return m.id;
  }

  SendServices services;
  bool closed = false;
  int wakes = 0;
};

TEST_F(SendTextTest, WritesMessageAndRowThenReportsAndWakes) {
  {
    auto db = shared->db();
    ASSERT_TRUE(store::chats(*db).set_timer("@bob", 3600, 4, true));
  }
  TextMessage in = msg("@bob", "  hello  ");
  in.poll = store::StoredPoll{"Q", {"a"}, false};
  auto sent = send(in);
  ASSERT_TRUE(sent) << sent.error().text();
  EXPECT_EQ(sent->chat_id, "@bob");
  EXPECT_EQ(wakes, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<events::MessageAdded>(events[0]).message.message_id, sent->message_id);

  auto db = shared->db();
  auto m = store::messages(*db).find(sent->message_id);
  ASSERT_TRUE(m && *m);
  EXPECT_EQ((*m)->text, "  hello  ");
  EXPECT_EQ((*m)->status, store::MessageStatus::sending);
  EXPECT_EQ((*m)->expires_in, 3600u);
  EXPECT_EQ((*m)->timer_version, 4u);
  EXPECT_EQ((*m)->sent_at, clock.wall_ms());
  EXPECT_TRUE((*m)->poll);
  auto row = store::outbox(*db).query(store::OutboxWalk::next_any, 0);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->message_id, sent->message_id);
  EXPECT_FALSE((*row)->low);
  EXPECT_TRUE((*row)->item.sync_own_devices);
}

TEST_F(SendTextTest, RefusalsLeaveNothingBehind) {
  const std::string call = [&] {
    store::StoredMessage m;
    m.call = store::CallRecord{};
    return stored_message(m);
  }();
  const std::string once = [&] {
    store::StoredMessage m;
    m.view_once = 1;
    return stored_message(m);
  }();
  const std::string deleted = [&] {
    store::StoredMessage m;
    m.deleted = true;
    return stored_message(m);
  }();
  const std::string elsewhere = [&] {
    store::StoredMessage m;
    m.peer = "@carol";
    return stored_message(m);
  }();
  services.trust_held = [](store::Store&, const std::string& peer) -> std::expected<bool, store::StoreError> {
    return peer == "@eve";
  };
  struct Case {
    TextMessage in;
    MessengerErrorKind kind;
    std::string detail;
  } cases[] = {
      {msg("", "x"), MessengerErrorKind::invalid, "peer_user_id is empty"},
      {msg("@bob", " \t "), MessengerErrorKind::invalid, "text is empty"},
      {msg("g:000102030405060708090a0b0c0d0e0f", "x"), MessengerErrorKind::invalid,
       "not a member of this group"},
      {msg("@eve", "x"), MessengerErrorKind::verification_broken, "@eve"},
      {msg("@bob", "x", util::Uuid::now_v7().to_string()), MessengerErrorKind::invalid,
       "reply_to_id is not a message of this chat"},
      {msg("@bob", "x", elsewhere), MessengerErrorKind::invalid, "reply_to_id is not a message of this chat"},
      {msg("@bob", "x", deleted), MessengerErrorKind::invalid, "reply_to_id is not a message of this chat"},
      {msg("@bob", "x", call), MessengerErrorKind::invalid, "reply_to_id is not a message of this chat"},
      {msg("@bob", "x", once), MessengerErrorKind::invalid, "view-once messages and notices cannot be quoted"},
  };
  for (const auto& c : cases) {
    auto r = send(c.in);
    ASSERT_FALSE(r) << c.detail;
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().detail, c.detail);
  }
  closed = true;
  EXPECT_EQ(send(msg("@bob", "x")).error().kind, MessengerErrorKind::closed);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(wakes, 0);
}

TEST_F(SendTextTest, ReplyCarriesTheQuoteAndSelfSkipsTrust) {
  store::StoredMessage original;
  original.text = "original";
  original.sender = "@bob";
  const std::string id = stored_message(original);
  services.trust_held = [](store::Store&, const std::string&) -> std::expected<bool, store::StoreError> {
    return true;
  };
  EXPECT_TRUE(send(msg(kMe, "note to self")));
  services.trust_held = nullptr;
  auto r = send(msg("@bob", "answer", id));
  ASSERT_TRUE(r);
  auto db = shared->db();
  auto m = store::messages(*db).find(r->message_id);
  EXPECT_EQ((*m)->reply_to, id);
  ASSERT_TRUE((*m)->quote);
  EXPECT_EQ((*m)->quote->text, "original");
}

TEST_F(SendTextTest, AFailingOutboxInsertRollsTheMessageBack) {
  {
    auto db = shared->db();
    ASSERT_TRUE(db->connection().prepare(
        "CREATE TRIGGER no_outbox BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'full'); END")
                    ->run());
  }
  auto r = send(msg("@bob", "lost?"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::storage);
  auto db = shared->db();
  auto page = store::messages(*db).page("@bob", store::SubFilter::any(), std::nullopt, 10);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->empty());
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace orlind::messenger::outbound::testing
