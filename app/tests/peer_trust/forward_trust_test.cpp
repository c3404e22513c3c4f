/*
 * Runs forwards of one message to one or more chats and checks who gets a copy when a target's
 * verification is broken. The fixture builds a ForwardFlow over one repository that serves
 * messages, media and events, and puts its questions on the fixture's dialogs. Each test starts a
 * forward, finds the recorded question, answers it through the dialogs and steps until the flow
 * stops running. The finished signal leaves the outcome in `result`, which stays empty when the
 * forward is given up.
 */
#include <gtest/gtest.h>

#include "demo_peer.h"
#include "features/chats/forwarding.h"
#include "trust_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;

// A forward on the fixture's scope, its questions on the fixture's dialogs.
class ForwardTrust : public testing::TrustFixture {
 protected:
  void SetUp() override {
    TrustFixture::SetUp();
    ForwardEnv env;
    env.messages = &repo();
    env.media = &repo();
    env.events = &repo();
    env.clock = _clock;
    env.tempFolder = _dir.filePath("fwd");
    _flow = std::make_unique<ForwardFlow>(env, _dialogs.get(), &_scope);
    QObject::connect(_flow.get(), &ForwardFlow::finished,
                     [this](const ForwardResult& r, const QStringList&) { result = r; });
  }
  void TearDown() override {
    // The flow was given raw pointers to the dialogs and the scope, so it goes before the base
    // fixture's teardown runs.
    _flow.reset();
    TrustFixture::TearDown();
  }
  void forward(const ChatMessage& m, const QStringList& targets) {
    // Both are cleared so that a round cannot pass on the result or question of the round before.
    result.reset();
    questions.clear();
    _flow->start({m}, targets);
    step();
  }
  QStringList reached() const {
    QStringList out;
    for (const QString& t :
         {QStringLiteral("u-a"), QStringLiteral("u-b"), QStringLiteral("u-c"), testing::kDana}) {
      if (result && !result->sent.value(t).empty()) out << t;
    }
    return out;
  }

  std::unique_ptr<ForwardFlow> _flow;
  std::optional<ForwardResult> result;
};

TEST_F(ForwardTrust, TheBrokenTargetOfThreeIsAskedAboutAndTheAnswerDecides) {
  peerNamed("u-a", "Ann", VerifiedState::Unverified);
  peerNamed("u-b", "Bob", VerifiedState::Broken);
  peerNamed("u-c", "Cid", VerifiedState::Verified);
  const ChatMessage m = repo().receive("u-a", "pass it on");
  // Declining drops Bob alone and the other two still get their copy; compare gives up the whole
  // forward and opens his safety page.
  struct Case {
    const char* answer;
    QStringList reached;  // empty with no result: the forward was abandoned
    QString location;
  } cases[] = {
      {"cancel", {"u-a", "u-c"}, "/chats"},
      {"dismiss", {"u-a", "u-c"}, "/chats"},
      {"compare", {}, "/chats/u-b/profile/safety?from=chat"},
      {"send", {"u-a", "u-b", "u-c"}, "/chats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Compare leaves the router on Bob's page, so each case has to start from /chats again.
    _scope.read(routerProvider).go("/chats");
    forward(m, {"u-a", "u-b", "u-c"});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].kind, "send");
    EXPECT_EQ(questions[0].name, "Bob");
    _dialogs->answer(c.answer);
    // Ten steps bound the wait: a flow that does not end fails the next check instead of hanging
    // the test.
    for (int i = 0; i < 10 && _flow->running(); ++i) step();
    EXPECT_FALSE(_flow->running());
    EXPECT_EQ(result.has_value(), !c.reached.isEmpty());
    EXPECT_EQ(reached(), c.reached);
    EXPECT_EQ(location(), c.location);
  }
  // "Send anyway" is the app-wide acceptance, withdrawn only when a conversation closes.
  EXPECT_TRUE(accepted().contains("u-b"));
  EXPECT_FALSE(accepted().contains("u-a"));
}

TEST_F(ForwardTrust, ACopyRefusedForAChangedCodeAsksAndIsSentOnceMore) {
  testing::introduceDana(repo());
  testing::breakDanasTrust(repo());
  _scope.read(chatListProvider).refresh();
  step();
  const ChatMessage m = repo().receive("u-a", "pass it on");
  struct Case {
    const char* answer;
    bool reached;
  } cases[] = {{"cancel", false}, {"send", true}};
  // Cancel goes first, because send leaves Dana in the accepted set, where the cancel case must
  // not find her.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Read as unverified before the send: only the core's refusal shows the change.
    repo().states[testing::kDana] = VerifiedState::Unverified;
    forward(m, {testing::kDana});
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].kind, "send");
    EXPECT_EQ(questions[0].name, "Dana");
    // The refusal has put Broken in the last known state, although the repository had just read as
    // Unverified.
    EXPECT_EQ(lastKnown().get(testing::kDana), VerifiedState::Broken);
    _dialogs->answer(c.answer);
    for (int i = 0; i < 10 && _flow->running(); ++i) step();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sent.value(testing::kDana).size(), c.reached ? 1u : 0u);
    EXPECT_EQ(result->failed, c.reached ? QStringList{} : QStringList{testing::kDana});
    EXPECT_EQ(questions.size(), 1u) << "asked once";
    EXPECT_EQ(accepted().contains(testing::kDana), c.reached);
  }
}

}  // namespace
}  // namespace orlind::app
