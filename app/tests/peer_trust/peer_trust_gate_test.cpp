/*
 * Drives the gate that stands between a conversation's sends and a peer whose verification is
 * broken, with a scripted repository and a clock the tests advance. Checks before a send go
 * through okToSend; sends the repository may refuse go through refusable or refusableMedia, which
 * ask after a refusal and run the send again once the person consents. The gate raises a question
 * by its asked signal and waits for answer() with a word such as cancel, compare or anyway. In the
 * results, an empty outer optional means no reply yet, and an empty inner one means the person
 * declined.
 */
#include "features/chats/peer_trust_gate.h"

#include <gtest/gtest.h>

#include "trust_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kPeer;
using Read = testing::TrustRepo::Read;

// The conversation's gate over the app-wide questions.
class PeerTrustGateTest : public testing::TrustFixture {
 protected:
  // Gathers the names asked about by all gates of a test, so a test with several gates clears it
  // between rounds.
  QStringList asked;
  std::unique_ptr<PeerTrustGate> gate(bool guarded = true) {
    PeerTrustGate::Env env;
    env.scope = &_scope;
    env.router = &_scope.read(routerProvider);
    env.chatId = kPeer;
    // An unguarded gate lets okToSend through at once and hands a refusal back to the caller.
    env.guarded = guarded;
    env.name = [] { return QStringLiteral("Dana"); };
    auto g = std::make_unique<PeerTrustGate>(std::move(env));
    QObject::connect(g.get(), &PeerTrustGate::asked,
                     [this](const QString&, const QString& n) { asked << n; });
    return g;
  }
};

TEST_F(PeerTrustGateTest, ATrustThatDoesNotAnswerGoesByTheLastOneKnownAfterTwoSeconds) {
  auto g = gate();
  repo().read = Read::Silent;
  std::optional<bool> ok;
  g->okToSend([&](bool r) { ok = r; });
  // One millisecond short of the limit the read is still open, so there must be no answer; the
  // next millisecond lets the limit decide.
  _clock->advance(kTrustReadLimitMs - 1);
  drain();
  EXPECT_FALSE(ok);
  _clock->advance(1);
  drain();
  EXPECT_EQ(ok, true);  // nothing known: not broken
  EXPECT_TRUE(asked.isEmpty());

  // Known broken (a read said so): the silent read now asks the person.
  repo().read = Read::Real;
  repo().states[kPeer] = VerifiedState::Broken;
  ok.reset();
  g->okToSend([&](bool r) { ok = r; });
  drain();
  ASSERT_EQ(asked, QStringList{"Dana"});
  // Cancel settles okToSend inside the call, with no turn of the event loop before the check.
  g->answer("cancel");
  EXPECT_EQ(ok, false);
  repo().read = Read::Silent;
  ok.reset();
  g->okToSend([&](bool r) { ok = r; });
  _clock->advance(kTrustReadLimitMs);
  drain();
  EXPECT_EQ(asked.size(), 2);
  EXPECT_TRUE(g->asking());
  g->answer("compare");
  EXPECT_EQ(ok, false);
  EXPECT_EQ(location(), "/chats/" + kPeer + "/profile/safety?from=chat");
  // No read may leave its time limit waiting on the clock.
  EXPECT_EQ(_clock->pending(), 0u);
}

TEST_F(PeerTrustGateTest, GroupsAndTheSavedChatPassWithoutAReadAndARefusalElsewherePassesThrough) {
  auto g = gate(false);
  repo().states[kPeer] = VerifiedState::Broken;
  std::optional<bool> ok;
  g->okToSend([&](bool r) { ok = r; });
  // There is no drain before this check: the reply comes inside the call, and the planted Broken
  // state is not read.
  EXPECT_EQ(ok, true);
  EXPECT_EQ(repo().reads, 0);
  // A refusal for a broken code in such a chat is the caller's error, not a question.
  std::optional<std::optional<MessagingResult<ChatMessage>>> sent;
  g->refusable(
      [](Reply<ChatMessage> done) {
        done(std::unexpected(MessagingError::verificationBroken(kPeer)));
      },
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
    // The first run is refused and a later one succeeds, so `runs` shows whether the gate repeated
    // the send.
    if (runs == 1) return done(std::unexpected(MessagingError::verificationBroken(kPeer)));
    ChatMessage m;
    m.id = "sent";
    done(m);
  };
  std::optional<std::optional<MessagingResult<ChatMessage>>> sent;
  g->refusable(send, [&](std::optional<MessagingResult<ChatMessage>> r) { sent = r; });
  ASSERT_EQ(asked.size(), 1);
  // The refusal is held back while the question is open; the caller hears only the final outcome.
  EXPECT_FALSE(sent);
  g->answer("anyway");
  drain();  // the acceptance answers on the next turn
  ASSERT_TRUE(sent && *sent && **sent);
  EXPECT_EQ((**sent)->id, "sent");
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(g->consented());
  // Other failures are the caller's.
  sent.reset();
  g->refusable(
      [](Reply<ChatMessage> done) { done(std::unexpected(MessagingError::badState("gone"))); },
      [&](std::optional<MessagingResult<ChatMessage>> r) { sent = r; });
  ASSERT_TRUE(sent && *sent);
  EXPECT_EQ((**sent).error().kind, MessagingError::Kind::BadState);
  EXPECT_EQ(asked.size(), 1);
  // A later change of the code forgets the answer.
  g->verificationBroke();
  EXPECT_FALSE(g->consented());
}

// A send that prepares media first (a video note) carries the refusal inside its media
// error; it gets the same question, and only a refusal for the code asks.
TEST_F(PeerTrustGateTest, AMediaSendRefusedForTheCodeAsksAndSendAnywaySendsItOnceMore) {
  struct Case {
    const char* answer;
    bool sentAgain;
  };
  for (const Case c : {Case{"anyway", true}, Case{"cancel", false}, Case{"compare", false}}) {
    SCOPED_TRACE(c.answer);
    asked.clear();
    // The anyway case ends with consent on its gate, so a new gate per case keeps that out of the
    // cancel and compare checks.
    auto g = gate();
    int runs = 0;
    const auto send = [&](MediaReply<ChatMessage> done) {
      ++runs;
      if (runs == 1) {
        MediaError e = MediaError::failed("refused");
        // A Failed error with another reason in `send` passes through unasked further down, so the
        // gate must go by this field and not by the kind.
        e.send = MessagingError::verificationBroken(kPeer);
        return done(std::unexpected(e));
      }
      ChatMessage m;
      m.id = "note";
      done(m);
    };
    std::optional<std::optional<MediaResult<ChatMessage>>> sent;
    g->refusableMedia(send, [&](std::optional<MediaResult<ChatMessage>> r) { sent = r; });
    ASSERT_EQ(asked, QStringList{"Dana"});
    EXPECT_FALSE(sent);
    g->answer(c.answer);
    drain();
    ASSERT_TRUE(sent);
    EXPECT_EQ(runs, c.sentAgain ? 2 : 1);
    EXPECT_EQ(g->consented(), c.sentAgain);
    if (c.sentAgain) {
      ASSERT_TRUE(*sent && **sent);
      EXPECT_EQ((**sent)->id, "note");
    } else {
      EXPECT_FALSE(*sent);  // declined: nothing to show
    }
  }
  // Any other failure, the repository's or the encoder's, is the caller's, unasked.
  asked.clear();
  auto g = gate();
  for (MediaError e : {MediaError::tooLarge(), MediaError::failed("disk")}) {
    if (e.kind == MediaError::Kind::Failed) e.send = MessagingError::badState("gone");
    std::optional<std::optional<MediaResult<ChatMessage>>> sent;
    g->refusableMedia([e](MediaReply<ChatMessage> done) { done(std::unexpected(e)); },
                      [&](std::optional<MediaResult<ChatMessage>> r) { sent = r; });
    ASSERT_TRUE(sent && *sent);
    EXPECT_EQ((**sent).error().kind, e.kind);
  }
  EXPECT_TRUE(asked.isEmpty());
}

TEST_F(PeerTrustGateTest, ClosingTheConversationWithdrawsItsAcceptance) {
  for (const bool acceptedBefore : {true, false}) {
    SCOPED_TRACE(acceptedBefore);
    repo().accepts.clear();
    if (acceptedBefore) accepted().insert(kPeer);
    // Builds a gate and destroys it at once, which amounts to opening and closing the
    // conversation.
    gate().reset();
    drain();
    using Accept = std::pair<QString, bool>;
    // A withdrawal is recorded as the peer with false. With no acceptance standing, the repository
    // must not be called, hence the empty list.
    const std::vector<Accept> want =
        acceptedBefore ? std::vector<Accept>{{kPeer, false}} : std::vector<Accept>{};
    EXPECT_EQ(repo().accepts, want);
    EXPECT_FALSE(accepted().contains(kPeer));
  }
}

}  // namespace
}  // namespace orlind::app
