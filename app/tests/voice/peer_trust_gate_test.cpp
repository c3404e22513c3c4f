#include <gtest/gtest.h>

#include "chats/chat_test_support.h"
#include "data/messaging/fake_messaging_repository.h"
#include "features/chats/peer_trust_gate.h"

namespace orlind::app {
namespace {

const QString kPeer = FakeMessagingRepository::kDemoUserId;

// The demo repository, except that the peer's trust can be kept from answering.
class SlowTrustRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  bool silent = false;
  VerifiedState state = VerifiedState::Unverified;
  int asked = 0;
  void peerTrust(const QString&, Reply<VerifiedState> done) override {
    ++asked;
    if (!silent) done(state);
  }
};

class PeerTrustGateTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  SlowTrustRepo repo{clock};
  QStringList asked;
  std::unique_ptr<PeerTrustGate> gate(bool guarded = true) {
    PeerTrustGate::Env env;
    env.repo = [this]() -> MessagingRepository& { return repo; };
    env.clock = clock;
    env.chatId = kPeer;
    env.guarded = guarded;
    env.name = [] { return QStringLiteral("Dana"); };
    auto g = std::make_unique<PeerTrustGate>(std::move(env));
    QObject::connect(g.get(), &PeerTrustGate::asked, [this](const QString& n) { asked << n; });
    return g;
  }
};

TEST_F(PeerTrustGateTest, ATrustThatDoesNotAnswerGoesByTheLastOneKnownAfterTwoSeconds) {
  auto g = gate();
  repo.silent = true;
  std::optional<bool> ok;
  g->okToSend([&](bool r) { ok = r; });
  clock->advance(PeerTrustGate::kTrustWaitMs - 1);
  EXPECT_FALSE(ok);
  // Meanwhile a second send is not let through on its own.
  std::optional<bool> second;
  g->okToSend([&](bool r) { second = r; });
  EXPECT_EQ(second, false);
  clock->advance(1);
  EXPECT_EQ(ok, true);  // nothing known: not broken
  EXPECT_TRUE(asked.isEmpty());

  // Known broken (a refusal said so): the silent read now asks the person.
  repo.silent = false;
  repo.state = VerifiedState::Broken;
  ok.reset();
  g->okToSend([&](bool r) { ok = r; });
  ASSERT_EQ(asked, QStringList{"Dana"});
  g->answer("cancel");
  EXPECT_EQ(ok, false);
  repo.silent = true;
  ok.reset();
  g->okToSend([&](bool r) { ok = r; });
  clock->advance(PeerTrustGate::kTrustWaitMs);
  EXPECT_EQ(asked.size(), 2);
  EXPECT_TRUE(g->asking());
  g->answer("compare");
  EXPECT_EQ(ok, false);
  EXPECT_EQ(clock->pending(), 0u);
}

TEST_F(PeerTrustGateTest, GroupsAndTheSavedChatPassWithoutAReadAndARefusalElsewherePassesThrough) {
  auto g = gate(false);
  repo.state = VerifiedState::Broken;
  std::optional<bool> ok;
  g->okToSend([&](bool r) { ok = r; });
  EXPECT_EQ(ok, true);
  EXPECT_EQ(repo.asked, 0);
  // A refusal for a broken code in such a chat is the caller's error, not a question.
  std::optional<std::optional<MessagingResult<ChatMessage>>> sent;
  g->refusable([](Reply<ChatMessage> done) { done(std::unexpected(MessagingError::verificationBroken(kPeer))); },
               [&](std::optional<MessagingResult<ChatMessage>> r) { sent = r; });
  ASSERT_TRUE(sent && *sent);
  EXPECT_EQ((**sent).error().kind, MessagingError::Kind::VerificationBroken);
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(PeerTrustGateTest, ARefusalAsksOnceAndSendAnywayRunsTheSendOnceMore) {
  auto g = gate();
  int runs = 0;
  const auto send = [&](Reply<ChatMessage> done) {
    ++runs;
    if (runs == 1) return done(std::unexpected(MessagingError::verificationBroken(kPeer)));
    ChatMessage m;
    m.id = "sent";
    done(m);
  };
  std::optional<std::optional<MessagingResult<ChatMessage>>> sent;
  g->refusable(send, [&](std::optional<MessagingResult<ChatMessage>> r) { sent = r; });
  ASSERT_EQ(asked.size(), 1);
  EXPECT_FALSE(sent);
  g->answer("anyway");
  testing::drain();  // the acceptance answers on the next turn
  ASSERT_TRUE(sent && *sent && **sent);
  EXPECT_EQ((**sent)->id, "sent");
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(g->consented());
  // Other failures are the caller's.
  sent.reset();
  g->refusable([](Reply<ChatMessage> done) { done(std::unexpected(MessagingError::badState("gone"))); },
               [&](std::optional<MessagingResult<ChatMessage>> r) { sent = r; });
  ASSERT_TRUE(sent && *sent);
  EXPECT_EQ((**sent).error().kind, MessagingError::Kind::BadState);
  EXPECT_EQ(asked.size(), 1);
  // A later change of the code forgets the answer.
  g->verificationBroke();
  EXPECT_FALSE(g->consented());
}

}  // namespace
}  // namespace orlind::app
