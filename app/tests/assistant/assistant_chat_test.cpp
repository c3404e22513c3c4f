/*
 * Runs the secretary chat against models that answer from scripts, and checks the replies together
 * with what they leave in the rules, the preferences, the busy flag and the connection log. A test
 * queues scripts, sends a message through the fixture and waits until the chat reports the end.
 * The model source takes one script off the queue for each model it hands out, and that model
 * notes its calls in a log shared with the fixture. A script must be queued before the message
 * that needs it, because an empty queue counts as having no model. A chat rebuilt over the same
 * preferences stands for a restart.
 */
#include "secretary/assistant/assistant_chat.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>

#include "assistant/assistant_print.h"
#include "shell/shared_preferences.h"
#include "shell/simulation_clock.h"
#include "data/connlog/connection_log.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// A model that answers from a script: its pieces, then its end (an error or none).
// A hanging script never ends by itself; close or cancel ends it as cancelled.
struct Script {
  QStringList pieces;
  // Handed over after the pieces, so a script can give text and still fail; nullopt is a normal
  // end.
  std::optional<ModelException> error;
  bool hang = false;
};

// Held by the fixture and by each model through a shared pointer, so the calls can still be read
// after the chat has let a model go.
struct ModelLog {
  struct Call {
    QList<ChatTurn> turns;
    QString system;
    int maxTokens = 0;
  };
  std::vector<Call> calls;
  // Counts calls of close over all the models that share the log, including a model that was never
  // asked anything.
  int closed = 0;
};

class ScriptedModel final : public DialogModel {
 public:
  ScriptedModel(Script script, std::shared_ptr<ModelLog> log)
      : _script(std::move(script)), _log(std::move(log)) {}
  // A timer callback may still be waiting when the model goes; it holds its own copy of this flag
  // and returns before it touches the freed object.
  ~ScriptedModel() override { *_alive = false; }

  void reply(const QList<ChatTurn>& turns, const QString& system, PieceFn onPiece, EndFn onEnd,
             const ReplyOptions& options) override {
    _log->calls.push_back({turns, system, options.maxTokens});
    _onEnd = onEnd;
    options.cancel.listen([this] { end(ModelException{ModelErrorKind::cancelled, {}, {}}); });
    // A hanging script drops its pieces as well: they are sent only from the timer below, which is
    // never started.
    if (_script.hang) return;
    // The zero delay lets reply return before the first piece comes, so the answer arrives from
    // the event loop and not inside send.
    QTimer::singleShot(0, [this, alive = _alive, onPiece] {
      if (!*alive) return;
      for (const QString& p : _script.pieces) onPiece(p);
      // Does nothing if a close or cancel has already ended the reply while the pieces were being
      // handed over.
      end(_script.error);
    });
  }
  void prewarm(std::function<void()> done) override {
    if (done) done();
  }
  void close() override {
    ++_log->closed;
    end(ModelException{ModelErrorKind::cancelled, {}, {}});
  }

 private:
  // Takes the callback out before calling it, so a reply ends once, whichever of the timer, cancel
  // or close comes first. A close made from inside the callback then finds nothing left to end.
  void end(const std::optional<ModelException>& error) {
    if (!_onEnd) return;
    auto f = std::exchange(_onEnd, nullptr);
    f(error);
  }
  Script _script;
  std::shared_ptr<ModelLog> _log;
  EndFn _onEnd;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The order of the members matters: the preferences need the directory, the rules and history need
// the preferences, and the chat comes last because makeChat uses nearly all of them. They are
// destroyed in reverse, so the chat goes before the objects it was given pointers to.
class AssistantChatTest : public ::testing::Test {
 protected:
  AssistantChatTest() {
    // This body runs after makeChat has built the first chat, which works because the language is
    // passed with each message and not with the dependencies.
    en = lookupL10nOrEnglish(L10nLocale(u"en"_qs));
    ru = lookupL10nOrEnglish(L10nLocale(u"ru"_qs));
  }

  // A new chat over the same preferences, as after a restart.
  std::unique_ptr<SecretaryChatNotifier> makeChat() {
    SecretaryChatNotifier::Deps d;
    d.prefs = prefs;
    d.clock = &clock;
    d.rules = &rules;
    d.history = &history;
    d.busy = &busy;
    d.models = &source;
    // Read when the chat is built, so a test that changes the timeout must call makeChat again.
    d.answerTimeoutMs = answerTimeoutMs;
    return std::make_unique<SecretaryChatNotifier>(std::move(d));
  }

  // Sends and waits for the answer; the last line of the chat.
  SecretaryChatMessage ask(const QString& text, std::shared_ptr<const L10n> l10n = nullptr) {
    // Not for blank text: the chat never reports an end for that, and the wait below would run
    // out.
    bool done = false;
    chat->send(text, l10n ? l10n : en, [&] { done = true; });
    // A rule or help request may be finished before send returns; a model's answer comes later,
    // and until then the busy flag must be up.
    EXPECT_TRUE(busy.busy() || done);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return done; })) << text;
    EXPECT_FALSE(busy.busy());
    return chat->messages().back();
  }

  // With own set, the model counts as running on the owner's key; otherwise it is a relay model
  // and falls under the relay's allowance.
  void queue(Script s, bool own = false) { scripts.push_back({std::move(s), own}); }
  void answerWith(const QString& text, bool own = false) {
    queue(Script{{text}, std::nullopt, false}, own);
  }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  // A local time, as the call periods follow local days. The clock reads this field at each call,
  // so the chat's time stands still unless a test moves it.
  QDateTime now = QDateTime(QDate(2026, 12, 29), QTime(15, 0));
  SecretaryClock clock{[this] { return now; }};
  SecretaryTopicRulesNotifier rules{prefs};
  SecretaryCallHistoryNotifier history{prefs, clock};
  SecretaryChatBusyNotifier busy;
  std::shared_ptr<ModelLog> log = std::make_shared<ModelLog>();
  std::deque<std::pair<Script, bool>> scripts;
  bool noModel = false;
  std::optional<QString> sourceError;
  // Separate from the flag in the queue: this one says that a key is set up, the other marks the
  // model actually handed out. A test of the owner's key may need both.
  bool ownConfigured = false;
  int answerTimeoutMs = 25'000;
  SecretaryAssistantModelSource source{
      [this](std::function<void(SecretaryAssistantModelSource::Result)> done) {
        // The error is looked at first, then the missing model, and neither takes a script off the
        // queue.
        if (sourceError) return done(std::unexpected(*sourceError));
        if (noModel || scripts.empty()) return done(std::optional<AssistantModel>{});
        auto [script, own] = scripts.front();
        scripts.pop_front();
        // Runs the callback at once, so the chat has its model, or knows there is none, before the
        // request returns.
        done(std::optional(AssistantModel{std::make_shared<ScriptedModel>(script, log), own}));
      },
      [this] { return ownConfigured; }};
  std::shared_ptr<const L10n> en, ru;
  std::unique_ptr<SecretaryChatNotifier> chat = makeChat();
};

TEST_F(AssistantChatTest, BlankMessageAddsNothing) {
  bool done = false;
  // Uses send directly, since done is expected to stay false. Refused text must not even create
  // the stored chat.
  chat->send(u"  \n\t "_qs, en, [&] { done = true; });
  EXPECT_FALSE(done);
  EXPECT_TRUE(chat->messages().empty());
  EXPECT_FALSE(busy.busy());
  EXPECT_FALSE(prefs->contains(secretaryChatPreferenceKey()));
}

TEST_F(AssistantChatTest, RuleRequestsKeepTheOwnersRules) {
  EXPECT_EQ(ask(u"My rules"_qs).text, en->secretaryRulesNone());

  auto line = ask(u"  Don't treat calls about loans as spam "_qs);
  EXPECT_EQ(line.text, u"Got it: calls about loans are no longer spam."_qs);
  EXPECT_FALSE(line.fromOwner);
  // The owner's line comes just before the answer and is stored without the spaces around it.
  EXPECT_EQ(chat->messages()[chat->messages().size() - 2].text,
            u"Don't treat calls about loans as spam"_qs);
  ASSERT_EQ(rules.rules().size(), 1u);
  EXPECT_EQ(rules.rules()[0], (TopicRule{u"loans"_qs, TopicRuleKind::NotSpam, {}}));
  // The rule keeps the bare topic in t and the owner's wording in s; the reply above is built with
  // the wording, "calls about loans".
  EXPECT_EQ(rules.rules()[0].s, u"about loans"_qs);

  // The topic matches in spite of the capital letter, so this replaces the earlier rule instead of
  // adding one. The message has no "about" phrase, and the reply puts the bare topic in quotation
  // marks.
  EXPECT_EQ(
      ask(u"Loans - spam"_qs).text,
      u"Got it: calls about “loans” are spam from now on (people from your contacts never are)."_qs);
  EXPECT_EQ(ask(u"Calls about drones are important"_qs).text,
            u"Got it: calls about drones are important, I'll ring you for them."_qs);

  line = ask(u"Show my rules"_qs);
  EXPECT_EQ(line.text, en->secretaryRulesTitleDesktop());
  EXPECT_TRUE(line.rules);

  // An unknown topic is answered at once; there is nothing to confirm, so no question is left
  // open.
  EXPECT_EQ(ask(u"Remove the rule about boats"_qs).text, u"I have no rule about “boats”."_qs);
  EXPECT_EQ(
      ask(u"Remove the rule about drones"_qs).text,
      u"Delete the rule for calls about drones? Answer “yes” to delete it; anything else keeps it."_qs);
  EXPECT_EQ(rules.rules().size(), 2u) << "nothing goes before the yes";
  EXPECT_EQ(ask(u"Yes."_qs).text, u"Removed the rule for calls about drones."_qs);
  // A remove verb without a topic shows the list and deletes nothing.
  EXPECT_EQ(ask(u"Delete"_qs).text, en->secretaryRulesTitleDesktop());
  ASSERT_EQ(rules.rules().size(), 1u);
  // The rule left is the one on loans, now Spam, which shows that the second message overwrote the
  // NotSpam of the first.
  EXPECT_EQ(rules.rules()[0].k, TopicRuleKind::Spam);
  EXPECT_TRUE(log->calls.empty());  // none of this asks a model
}

// A removal names the rule and waits for the owner's yes; any other reply keeps the rule and
// is answered as itself, and an everyday sentence with a remove verb removes nothing.
TEST_F(AssistantChatTest, ARuleGoesOnlyAfterTheOwnerConfirmsIt) {
  // One rule without wording and one with it: replies quote the bare topic “loans” but repeat
  // "about drones" as it stands.
  rules.put(u"loans"_qs, TopicRuleKind::Spam, {});
  rules.put(u"drones"_qs, TopicRuleKind::Important, u"about drones"_qs);

  for (const QString& everyday :
       {u"Please drop me a note about loans"_qs, u"Cancel the loans newsletter"_qs}) {
    // Gives the sentence a model to answer it when it goes on as an ordinary message.
    answerWith(u"Sure."_qs);
    ask(everyday);
    EXPECT_EQ(rules.rules().size(), 2u) << everyday;
  }

  // Anything but yes keeps it, and is answered as a message of its own.
  EXPECT_TRUE(
      ask(u"Delete the spam rule about loans"_qs).text.startsWith(u"Delete the rule for calls"_qs));
  // Besides showing the list, this reply drops the open question, so the yes that follows has
  // nothing to confirm and reaches the model.
  EXPECT_EQ(ask(u"My rules"_qs).text, en->secretaryRulesTitleDesktop());
  EXPECT_EQ(rules.rules().size(), 2u);
  answerWith(u"Sure."_qs);
  EXPECT_EQ(ask(u"да"_qs).text, u"Sure."_qs)
      << "a yes with no question pending goes on as a message";
  EXPECT_EQ(rules.rules().size(), 2u);

  // A rule changed between the question and the yes is not taken in its place.
  ask(u"Delete the spam rule about loans"_qs);
  // The topic is the same but the kind is no longer the one the owner was asked about, so the yes
  // must not delete it. The put replaces the rule, and the count stays at 2.
  rules.put(u"loans"_qs, TopicRuleKind::Important, {});
  EXPECT_EQ(ask(u"yes"_qs).text, u"I have no rule about “loans”."_qs);
  EXPECT_EQ(rules.rules().size(), 2u);

  ask(u"Удали правило про кредиты"_qs, ru);
  // The yes below belongs to this question, the latest one; the Russian request before it names a
  // topic that no rule is stored under.
  ask(u"Forget the loans rule"_qs);
  EXPECT_EQ(ask(u"Yes, delete it!"_qs).text, u"Removed the rule for calls about “loans”."_qs);
  ASSERT_EQ(rules.rules().size(), 1u);
  EXPECT_EQ(rules.rules()[0].t, u"drones"_qs);
}

TEST_F(AssistantChatTest, ThirtyFirstRuleIsRefused) {
  // The number makes each topic different; equal topics would overwrite one another and the list
  // would never fill. The checks below spell out 30, so a change of the constant shows up here.
  for (int i = 0; i < kTopicRulesMax; ++i)
    rules.put(u"topic "_qs + QString::number(i), TopicRuleKind::Spam, {});
  EXPECT_EQ(ask(u"Calls about drones are important"_qs).text,
            u"That's 30 rules already, remove one first."_qs);
  EXPECT_EQ(rules.rules().size(), 30u);
}

TEST_F(AssistantChatTest, RuleWithoutTopicAsksTheModel) {
  // The topic the model names is stored without the owner's wording.
  answerWith(u" “Insurance.” "_qs);
  // The spaces and quotation marks around the model's word are removed while its full stop stays;
  // the marks in the reply are added because the rule has no wording of its own.
  EXPECT_EQ(ask(u"Stop marking insurance calls as spam"_qs).text,
            u"Got it: calls about “Insurance.” are no longer spam."_qs);
  ASSERT_EQ(log->calls.size(), 1u);
  // Enough for a topic of a few words; a free question gets 120.
  EXPECT_EQ(log->calls[0].maxTokens, 12);
  EXPECT_EQ(log->calls[0].turns,
            (QList<ChatTurn>{{u"user"_qs, u"Stop marking insurance calls as spam"_qs}}));
  EXPECT_TRUE(log->calls[0].system.startsWith(u"Extract the topic of the phone calls"_qs));
  ASSERT_EQ(rules.rules().size(), 1u);
  EXPECT_FALSE(rules.rules()[0].s.has_value());
  EXPECT_EQ(log->closed, 1);
  // Asking for a topic uses up the same relay allowance as a free question.
  EXPECT_EQ(chat->relayAnswers(), 1);

  // The model's "none" counts in any letter case and with a full stop, and a blank answer means
  // the same.
  for (const QString& none : {u"None"_qs, u"none."_qs, u"  "_qs}) {
    answerWith(none);
    EXPECT_EQ(ask(u"Stop marking those calls as spam"_qs).text, en->secretaryRuleNoTopic()) << none;
  }
  queue(Script{{}, ModelException{ModelErrorKind::server, 500, {}}, false});
  EXPECT_EQ(ask(u"Stop marking those calls as spam"_qs).text, en->secretaryRuleNoTopic());
  // With no model nothing is asked, so this message adds nothing to the count: 1 for insurance, 3
  // from the loop and 1 for the server error make 5.
  noModel = true;
  EXPECT_EQ(ask(u"Stop marking those calls as spam"_qs).text, en->secretaryRuleNoTopic());
  EXPECT_EQ(rules.rules().size(), 1u);
  // Every relay question counts, answered or not.
  EXPECT_EQ(chat->relayAnswers(), 5);
}

TEST_F(AssistantChatTest, FreeQuestionSeesTheLastFourPlainLines) {
  // Stored chat: a secretary line first, a line with the connect button and a rules line,
  // which the model never sees.
  const QDateTime t = now.addSecs(-60);
  prefs->setString(
      secretaryChatPreferenceKey(),
      encodeSecretaryChat({{true, u"o0"_qs, t, {}, false},
                           {false, u"s1"_qs, t, {}, false},
                           {false, u"beyond"_qs, t, SecretaryChatAction::connectAi, false},
                           {false, u"rules"_qs, t, {}, true},
                           {true, u"o2"_qs, t, {}, false},
                           {false, u"s3"_qs, t, {}, false}}));
  // Stored lines are read when a chat is built, so the fixture's first chat would not know them.
  chat = makeChat();
  answerWith(u"  Mont Blanc is 4,806 m high. "_qs);
  const auto line = ask(u"How tall is Mont Blanc"_qs);
  EXPECT_EQ(line.text, u"Mont Blanc is 4,806 m high."_qs);
  EXPECT_EQ(line.at, now);
  ASSERT_EQ(log->calls.size(), 1u);
  // Eligible: o0 s1 o2 s3 and the new line; the last four begin with a secretary line,
  // which is dropped.
  EXPECT_EQ(log->calls[0].turns, (QList<ChatTurn>{{u"user"_qs, u"o2"_qs},
                                                  {u"assistant"_qs, u"s3"_qs},
                                                  {u"user"_qs, u"How tall is Mont Blanc"_qs}}));
  EXPECT_EQ(log->calls[0].maxTokens, 120);
  EXPECT_EQ(log->calls[0].system, secretaryChatSystemPrompt(*en));
  EXPECT_EQ(log->closed, 1);
}

TEST_F(AssistantChatTest, RelayAllowanceEndsAfterEightAnswers) {
  for (int i = 0; i < kRelayAnswersPerRun; ++i) {
    answerWith(u"answer "_qs + QString::number(i));
    EXPECT_EQ(ask(u"How tall is Mont Blanc"_qs).text, u"answer "_qs + QString::number(i));
  }
  // A model is ready for the ninth question, so the refusal can come only from the allowance and
  // not from a missing model.
  answerWith(u"never asked"_qs);
  auto line = ask(u"How tall is Mont Blanc"_qs);
  EXPECT_EQ(line.text, en->secretaryChatBeyond());
  EXPECT_EQ(line.action, SecretaryChatAction::connectAi);
  EXPECT_EQ(log->calls.size(), 8u);
  EXPECT_EQ(log->closed, 9);  // the unused model is closed too
  // The owner's own key has no such limit.
  answerWith(u"own answer"_qs, true);
  // Answered while the relay's allowance is still used up, so the limit depends on the model
  // handed out and not on the chat as a whole.
  EXPECT_EQ(ask(u"How tall is Mont Blanc"_qs).text, u"own answer"_qs);
}

TEST_F(AssistantChatTest, ModelFailuresGiveTheirTexts) {
  // The last field of ModelException, true in the first three rows, marks an answer of the relay.
  // The limit text needs that mark and a model that is not the owner's own.
  const struct {
    std::optional<ModelException> error;
    bool own;
    QString text;
    // Whether the line offers to connect a model. A refused key or an empty balance offers it too,
    // though the text is the general failure.
    bool connect;
  } cases[] = {
      {ModelException{ModelErrorKind::rateLimited, 429, u"assistant_limit"_qs, true}, false,
       en->secretaryChatLimit(), true},
      {ModelException{ModelErrorKind::unavailable, 429, u"daily_limit"_qs, true}, false,
       en->secretaryChatLimit(), true},
      // With an own key the relay's limits mean nothing.
      {ModelException{ModelErrorKind::unavailable, 429, u"daily_limit"_qs, true}, true,
       en->secretaryChatFailed(), false},
      // The words alone are no limit: only the relay's answer says so.
      {ModelException{ModelErrorKind::server, 500, u"daily_limit"_qs}, false,
       en->secretaryChatFailed(), false},
      {ModelException{ModelErrorKind::auth, 401, {}}, true, en->secretaryChatFailed(), true},
      {ModelException{ModelErrorKind::noBalance, 402, {}}, true, en->secretaryChatFailed(), true},
      {ModelException{ModelErrorKind::unreachable, {}, {}}, false, en->secretaryChatFailed(),
       false},
      // An empty answer is no answer.
      {std::nullopt, false, en->secretaryChatFailed(), false},
  };
  for (const auto& c : cases) {
    // The blank piece matters in the last row, which has no error: it is trimmed to nothing and
    // treated as a failure.
    queue(Script{{u"  "_qs}, c.error, false}, c.own);
    const auto line = ask(u"How tall is Mont Blanc"_qs);
    EXPECT_EQ(line.text, c.text) << (c.error ? c.error->toString() : u"empty"_qs);
    EXPECT_EQ(line.action.has_value(), c.connect) << (c.error ? c.error->toString() : u"empty"_qs);
  }
  // One for each of the eight rows, so a model is closed after a failure as well. A failed free
  // question is not counted against the allowance, unlike a failed question for a topic.
  EXPECT_EQ(log->closed, 8);
  // Only the empty answer was an answer of the relay.
  EXPECT_EQ(chat->relayAnswers(), 1);

  noModel = true;
  EXPECT_EQ(ask(u"How tall is Mont Blanc"_qs).text, en->secretaryChatFailed());
  // Replaces the missing model, although noModel is still set, because the source looks at its
  // error first.
  sourceError = u"keychain locked"_qs;
  EXPECT_EQ(ask(u"How tall is Mont Blanc"_qs).text, en->secretaryChatFailed());
}

TEST_F(AssistantChatTest, EndlessAnswerIsCut) {
  // The script offers 5000 pieces of 100 letters, 500,000 in all; the chat keeps the first 4000,
  // which is 40 pieces.
  queue(Script{QStringList(5000, QString(100, u'a')), std::nullopt, false});
  EXPECT_EQ(ask(u"How tall is Mont Blanc"_qs).text, QString(4000, u'a'));
}

TEST_F(AssistantChatTest, SilentModelTimesOut) {
  // Must be set before makeChat, which passes the value on; the fixture's first chat still has 25
  // seconds.
  answerTimeoutMs = 50;
  chat = makeChat();
  queue(Script{{u"partial"_qs}, std::nullopt, true});
  const auto line = ask(u"How tall is Mont Blanc"_qs);
  EXPECT_EQ(line.text, en->secretaryChatFailed());
  EXPECT_FALSE(line.action.has_value());
  // The chat closes the silent model itself when the time is up, and an answer that never came
  // does not use up the allowance.
  EXPECT_EQ(log->closed, 1);
  EXPECT_EQ(chat->relayAnswers(), 0);
}

TEST_F(AssistantChatTest, ChatClosedMidAnswerClosesTheModelAndSaysNothing) {
  queue(Script{{u"late"_qs}, std::nullopt, true});
  bool done = false;
  // Not through ask, which would wait for an end that must not come.
  chat->send(u"How tall is Mont Blanc"_qs, en, [&] { done = true; });
  EXPECT_TRUE(busy.busy());
  // Destroying the chat closes its model, and that ends the reply as cancelled; the ending must
  // not reach done.
  chat.reset();
  EXPECT_EQ(log->closed, 1);
  // Runs what is still queued, so that a late call of done would be seen by the next check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  EXPECT_TRUE(busy.busy());  // left as it was: nobody answers any more
  // What was said before stays stored.
  EXPECT_EQ(decodeSecretaryChat(prefs->getString(secretaryChatPreferenceKey())).size(), 1u);
}

TEST_F(AssistantChatTest, BeyondScopeGoesToTheModelOnlyWithAnOwnKey) {
  // Nothing is queued, so a request for a model would have ended in the failure text; the reply
  // shows that none was made.
  auto line = ask(u"Write me a poem"_qs);
  EXPECT_EQ(line.text, en->secretaryChatBeyond());
  EXPECT_EQ(line.action, SecretaryChatAction::connectAi);
  ownConfigured = true;
  answerWith(u"Roses are red"_qs, true);
  EXPECT_EQ(ask(u"Write me a poem"_qs).text, u"Roses are red"_qs);
  // The chat answers this by itself even when the owner has a key, and no script is needed.
  EXPECT_EQ(ask(u"What can you do"_qs).text, en->secretaryChatHelp());
}

TEST_F(AssistantChatTest, StatisticsComeFromTheHistory) {
  EXPECT_EQ(ask(u"Who called today?"_qs).text, u"Today: no calls came to the secretary."_qs);
  SecretaryCallRecord r;
  r.at = QDateTime(QDate(2026, 12, 29), QTime(9, 5));
  r.name = u"Ann"_qs;
  // The double space and the line break each become one space, which keeps a call on a single line
  // of the reply.
  r.why = u"the  roof\nleaks"_qs;
  r.verdict = CallVerdict::Urgent;
  history.add(r);
  r.at = QDateTime(QDate(2026, 12, 28), QTime(18, 30));
  // The record is used again, so the name and purpose of the first call must be cleared.
  r.name.reset();
  r.why.reset();
  r.verdict = CallVerdict::Spam;
  history.add(r);
  EXPECT_EQ(
      ask(u"Who called today?"_qs).text,
      u"Today: 1 call.\nImportant first:\n❗ 09:05 Ann: the roof leaks\nUrgent 1 · important 0 · ordinary 0 · spam 0"_qs);
  // A period of several days puts the date before the time, while a single day shows the time
  // alone. The spam call is only counted, never listed.
  EXPECT_EQ(ask(u"Calls this week"_qs).text,
            u"The last 7 days: 2 calls.\nImportant first:\n❗ Dec 29 09:05 Ann: the roof leaks\n"
            u"Urgent 1 · important 0 · ordinary 0 · spam 1"_qs);
  EXPECT_EQ(
      ask(u"What happened yesterday"_qs).text,
      u"Yesterday: 1 call.\nNothing important.\nUrgent 0 · important 0 · ordinary 0 · spam 1"_qs);
}

TEST(FormatCallStatsTest, ListsFiveImportantAndCutsLongPurposes) {
  const auto en = lookupL10nOrEnglish(L10nLocale(u"en"_qs));
  CallStats s;
  const QDateTime base(QDate(2026, 12, 29), QTime(8, 0));
  // Seven calls a minute apart, from 08:00 back to 07:54; the urgent one, i = 3, is at 07:57.
  for (int i = 0; i < 7; ++i) {
    SecretaryCallRecord r;
    r.at = base.addSecs(-60 * i);
    r.verdict = i == 3 ? CallVerdict::Urgent : CallVerdict::Important;
    if (i == 0) r.why = QString(120, u'x');
    if (i == 1) r.from = u"+4930123456"_qs;
    s.records.push_back(r);
  }
  // The counts are filled in by hand, since these records do not pass through callStats.
  s.urgent = 1;
  s.important = 6;
  const QStringList lines = formatCallStats(s, CallPeriod::Today, *en).split(u'\n');
  // Title, heading, five calls, the line for the rest and the counts make 9.
  ASSERT_EQ(lines.size(), 9);
  EXPECT_EQ(lines[0], u"Today: 7 calls."_qs);
  EXPECT_EQ(lines[1], u"Important first:"_qs);
  // The urgent call comes before newer important ones. With neither a name nor a number, the
  // caller is shown as hidden.
  EXPECT_EQ(lines[2], u"❗ 07:57 a hidden number: did not say why"_qs);
  // The purpose of 120 letters is cut to 89 and an ellipsis, 90 characters together.
  EXPECT_EQ(lines[3], u"• 08:00 a hidden number: "_qs + QString(89, u'x') + u"…"_qs);
  EXPECT_EQ(lines[4], u"• 07:59 +4930123456: did not say why"_qs);
  EXPECT_EQ(lines[7], u"…and 2 more important."_qs);
  EXPECT_EQ(lines[8], u"Urgent 1 · important 6 · ordinary 0 · spam 0"_qs);
}

TEST_F(AssistantChatTest, ChatIsStoredKeptToSixtyAndCleared) {
  // Each question adds two lines, so 31 of them make 62, and the oldest two must go.
  for (int i = 0; i < 31; ++i) ask(u"help "_qs + QString::number(i));  // 62 lines
  ASSERT_EQ(chat->messages().size(), 60u);
  EXPECT_EQ(chat->messages().front().text, u"help 1"_qs);  // the first question and its answer went
  EXPECT_EQ(chat->messages().back().text, en->secretaryChatHelp());
  auto again = makeChat();
  EXPECT_EQ(again->messages(), chat->messages());

  // A longer stored chat stays whole until the next line.
  std::vector<SecretaryChatMessage> many(70, SecretaryChatMessage{true, u"x"_qs, now, {}, false});
  prefs->setString(secretaryChatPreferenceKey(), encodeSecretaryChat(many));
  chat = makeChat();
  EXPECT_EQ(chat->messages().size(), 70u);
  // The 70 stored lines become 72 with the question and its answer, and are then cut to 60.
  ask(u"help"_qs);
  EXPECT_EQ(chat->messages().size(), 60u);

  chat->clear();
  EXPECT_TRUE(chat->messages().empty());
  // Clearing removes the key altogether instead of storing an empty list.
  EXPECT_FALSE(prefs->contains(secretaryChatPreferenceKey()));
}

TEST(SecretaryChatCodecTest, ReadsLinesAndDropsBadOnes) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(1767000000123);
  const std::vector<SecretaryChatMessage> lines{
      {true, u"a \"b\""_qs, at, {}, false},
      {false, u"c"_qs, at, SecretaryChatAction::connectAi, true}};
  const QString text = encodeSecretaryChat(lines);
  // The action and the rules mark are written only when they are set, while "m" is written for
  // both values. The time keeps its milliseconds.
  EXPECT_EQ(
      text,
      uR"([{"m":true,"t":"a \"b\"","at":1767000000123},{"m":false,"t":"c","at":1767000000123,"a":"connectAi","r":true}])"_qs);
  EXPECT_EQ(decodeSecretaryChat(text), lines);

  // No text, broken JSON, an object outside a list and a bare value: each gives an empty chat.
  for (const char* bad : {"", "{", "{\"t\":\"x\",\"at\":1}", "true"}) {
    EXPECT_TRUE(decodeSecretaryChat(QString::fromUtf8(bad)).empty()) << bad;
  }
  // A line needs a text and a whole number for its time that is within range, so the first five
  // entries are dropped. In the last one the wrong types of "m" and "r" read as false, and the
  // unknown action as none.
  const auto mixed = decodeSecretaryChat(QString::fromUtf8(
      R"([1, {"t":"no time"}, {"t":"half","at":1.5}, {"t":3,"at":1}, {"t":"big","at":1e300},)"
      R"( {"t":"ok","at":5,"m":"true","r":1,"a":"other"}])"));
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].text, u"ok"_qs);
  EXPECT_FALSE(mixed[0].fromOwner);
  EXPECT_FALSE(mixed[0].rules);
  EXPECT_FALSE(mixed[0].action.has_value());
}

TEST(SecretaryChatPromptTest, NamesTheRepliesLanguage) {
  const auto ru = lookupL10nOrEnglish(L10nLocale(u"ru"_qs));
  const QString prompt = secretaryChatSystemPrompt(*ru);
  // The frame of the prompt stays English; only the name of the language, written in that
  // language, comes from the catalogue.
  EXPECT_TRUE(prompt.startsWith(
      u"You are a phone secretary in the Orlind messenger, chatting with the phone owner. Answer in Русский, in one or two short sentences."_qs))
      << prompt;
  EXPECT_TRUE(prompt.endsWith(u"say you are a free secretary for short tasks."_qs));
}

TEST_F(AssistantChatTest, EachAnswerLogsItsIntent) {
  ConnectionLogger logger(std::make_unique<IoConnectionLogFile>(dir.path() + u"/connlog.jsonl"_qs),
                          std::make_shared<ManualSimulationClock>());
  setAppConnectionLogger(&logger);
  ask(u"help"_qs);
  ask(u"Calls this week"_qs);
  ask(u"How tall is Mont Blanc"_qs);  // no model: still logged
  const QStringList lines = logger.pendingLines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].contains(u"\"intent\":\"HelpIntent\""_qs)) << lines[0].toStdString();
  for (const QString& l : lines)
    EXPECT_TRUE(l.contains(u"\"kind\":\"secretary_chat\""_qs)) << l.toStdString();
  EXPECT_TRUE(lines[1].contains(u"\"intent\":\"StatsIntent\""_qs)) << lines[1];
  EXPECT_TRUE(lines[2].contains(u"\"intent\":\"ModelIntent\""_qs)) << lines[2];
  // The logger lives on this test's stack, so the app must let go of it before the test returns.
  setAppConnectionLogger(nullptr);
}

TEST_F(AssistantChatTest, RepliesInTheSendersLanguage) {
  const auto line = ask(u"Что ты умеешь?"_qs, ru);
  EXPECT_EQ(line.text, ru->secretaryChatHelp());
  // Without this the test would also pass if the Russian lookup fell back to English.
  EXPECT_NE(line.text, en->secretaryChatHelp());
}

}  // namespace
}  // namespace orlind::app
