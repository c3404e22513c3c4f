// Typing marks: sealed for the chosen devices, stored only as advanced sessions, sent once;
// received marks lapse and end with one event per chat.
#include "messenger/pipelines/outbound/ephemeral.h"

#include "proto/conversation.h"
#include "outbound/support.h"

namespace orlind::messenger::outbound::testing {
namespace {

const std::string kGroup = "g:" + std::string(32, 'c');

class EphemeralTest : public OutboxTest {
 protected:
  void queue(const std::string& chat, bool typing = true) {
    v1::Content c;
    *c.mutable_typing()->mutable_conversation() = proto::conversation_for_chat(chat);
    c.mutable_typing()->set_typing(typing);
    ephemeral.items()->push_back(outbox_item(chat, c, false, false));
  }
  EphemeralEnv ephemeral_env() {
    return {[this](v1::ClientFrame f) { return env.request(std::move(f)); },
            [this](store::Store&, std::string_view chat)
                -> std::expected<std::vector<std::string>, store::StoreError> {
              if (fail_members)
                return std::unexpected(store::StoreError::database("disk I/O error"));
              return members[std::string(chat)];
            },
            my_identity(), kBatchMaxEnvelopes, kBatchMaxBytes};
  }
  std::expected<void, EngineError> flush() {
    return flush_ephemeral(*shared, ephemeral, devices, ephemeral_env());
  }
  std::size_t queued() { return ephemeral.items()->size(); }

  EphemeralQueue ephemeral;
  Typing typing;
  std::map<std::string, std::vector<std::string>> members;
  bool fail_members = false;
};

TEST_F(EphemeralTest, AMarkGoesOnceToTheChosenDevicesAfterItsSessionsAreStored) {
  auto& bob1 = devices.add_device("@bob", 1);
  devices.add_device("@bob", 2, /*settled=*/false);
  queue("@bob");
  ASSERT_TRUE(flush());
  ASSERT_EQ(env.sent.size(), 1u);
  const auto& send = env.sent[0];
  EXPECT_TRUE(send.ephemeral());
  EXPECT_FALSE(send.urgent());
  ASSERT_EQ(send.envelopes_size(), 1);  // the unsettled device gets nothing
  auto opened = bob1.open(send.envelopes(0), my_identity());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->typing().typing());
  EXPECT_EQ(devices.saves, std::vector<std::string>{"@bob"});
  EXPECT_TRUE(rows().empty());  // never an outbox row
  EXPECT_EQ(queued(), 0u);

  // A failed send is not tried again; an error reply other than a rejected token is ignored.
  queue("@bob");
  queue("@bob");
  env.accept_rest = true;
  env.then_error(v1::Error::RateLimited);
  ASSERT_TRUE(flush());
  EXPECT_EQ(env.sent.size(), 3u);
}

TEST_F(EphemeralTest, NothingIsSentOrStoredWithoutADeviceAndErrorsKeepTheRestQueued) {
  // A group whose members have no chosen device, and damaged content, are dropped quietly.
  members[kGroup] = {"@carol"};
  queue(kGroup);
  store::OutboxItem damaged;
  damaged.peer_user_id = "@bob";
  damaged.content = {0xFF, 0xFF};
  ephemeral.items()->push_back(damaged);
  ASSERT_TRUE(flush());
  EXPECT_TRUE(env.sent.empty());
  EXPECT_TRUE(devices.saves.empty());

  devices.add_device("@bob", 1);
  queue("@bob");
  queue("@bob");
  env.then_error(v1::Error::Unauthorized);
  auto refused = flush();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "device token rejected");
  EXPECT_EQ(queued(), 1u);

  devices.fail_save = true;
  EXPECT_FALSE(flush());
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(env.sent.size(), 1u);  // no envelope leaves before its session is stored

  fail_members = true;
  queue(kGroup);
  queue("@bob");
  EXPECT_FALSE(flush());
  EXPECT_EQ(queued(), 1u);
}

TEST_F(EphemeralTest, ReceivedMarksLapseWithOneEventPerChat) {
  const auto now = clock.monotonic();
  (*typing.in())["@bob"] = {now, 40};
  (*typing.in())["@dan"] = {now + std::chrono::seconds(3), 0};
  {
    auto group = typing.group();
    (*group)[{kGroup, "@bob"}] = now;
    (*group)[{kGroup, "@carol"}] = now + std::chrono::seconds(3);
  }
  expire_typing(*shared, typing);
  ASSERT_EQ(events.size(), 1u);  // a deadline equal to now has passed; carol still types
  EXPECT_EQ(std::get<events::TypingChanged>(events[0]).chat_id, "@bob");
  EXPECT_TRUE(group_typing(typing, kGroup));

  clock.advance(std::chrono::seconds(3));
  expire_typing(*shared, typing);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<events::TypingChanged>(events[1]).chat_id, "@dan");
  EXPECT_EQ(std::get<events::TypingChanged>(events[2]).chat_id, kGroup);
  EXPECT_FALSE(group_typing(typing, kGroup));
  EXPECT_FALSE(group_typing_clear(typing, kGroup));
}

}  // namespace
}  // namespace orlind::messenger::outbound::testing
