// The calls duty on its own ports: a service that answers when the test says so, a handoff
// that places codes, a clock and timers the test moves. The serial chain and the latest
// switch winning, the number the service names, and the forward-all checks: the moves, their
// cap of three a day, the 72-hour give-up, the resume rule and the proof.
#include "secretary/secretary_duty.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <deque>

#include "shell/shared_preferences.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app::secretary {
namespace {

using orlind::testing::QmlHarness;

class PlacingHandoff final : public SecretaryHandoff {
 public:
  QString enable(bool on) override {
    steps << (on ? u"enable on"_qs : u"enable off"_qs);
    return on ? u"on"_qs : u"off"_qs;
  }
  QString forward() override {
    steps << u"forward"_qs;
    return word;
  }
  QString word = u"placed"_qs;
  QStringList steps;
  int forwards() const { return static_cast<int>(steps.count(u"forward"_qs)); }
};

using PosterDone = std::function<void(std::expected<SecretarySwitchReply, QString>)>;

class DutyTest : public ::testing::Test {
 protected:
  void SetUp() override { prefs = orlind::testing::openTestPreferences(dir); }
  void TearDown() override {
    duty.reset();
    SharedPreferences::resetForTests();
  }

  void make(bool forwardAll = false) {
    number = std::make_unique<SecretaryNumberNotifier>(
        prefs,
        [this](std::optional<bool> e, PosterDone done) {
          reads += 1;
          asked << (e ? (*e ? u"on"_qs : u"off"_qs) : u"read"_qs);
          done(readReply);
        },
        [this](const QString&, const ConnLogFields& f) { log(f); },
        [](const QString& n) { return !n.isEmpty(); });
    SecretaryDutyParts p;
    p.prefs = prefs;
    p.number = number.get();
    p.switching = &switching;
    p.handoff = &handoff;
    p.poster = [this](std::optional<bool> e, PosterDone done) {
      asked << (e ? (*e ? u"on"_qs : u"off"_qs) : u"read"_qs);
      held.push_back(std::move(done));
    };
    p.readiness = [this](std::function<void(SecretaryReadiness)> done) { done(ready); };
    p.forwardAll = [forwardAll] { return forwardAll; };
    p.dial = [this](const QString& code) {
      dialled << code;
      return dialer;
    };
    p.emptyVoiceCache = [this] { ++emptied; };
    p.warmVoice = [this] { ++warmed; };
    p.now = [this] { return timers->now(); };
    p.timers = timers;
    p.connLog = [this](const QString&, const ConnLogFields& f) { log(f); };
    p.log = [this](const QString& line) { lines << line; };
    duty = std::make_unique<SecretaryCallsNotifier>(std::move(p));
  }
  void log(const ConnLogFields& f) {
    QVariantMap m;
    for (const auto& [k, v] : f) m[k] = v;
    events << m;
  }
  // The service answers the oldest request.
  void answer(SecretarySwitchReply reply = {
                  .statusCode = 200, .number = u"+12025550123"_qs, .available = true}) {
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !held.empty(); }));
    PosterDone done = std::move(held.front());
    held.pop_front();
    done(reply);
  }
  void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  QVariantList valuesOf(const QString& key) const {
    QVariantList out;
    for (const QVariantMap& e : events)
      if (e.contains(key)) out << e.value(key);
    return out;
  }
  // Switches on with the service's yes, and settles the chain.
  void switchOn() {
    std::optional<SwitchOutcome> o;
    duty->setEnabled(true, [&](SwitchOutcome r) { o = r; });
    answer();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return o.has_value(); }));
    ASSERT_EQ(*o, SwitchOutcome::on);
    settle();
  }
  // Moves the clock; each timer fires at its own time, and its queued jobs run.
  void advance(int ms) {
    timers->advance(ms);
    settle();
  }

  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  std::unique_ptr<SecretaryNumberNotifier> number;
  SecretarySwitchingNotifier switching;
  PlacingHandoff handoff;
  std::shared_ptr<ManualSimulationClock> timers = std::make_shared<ManualSimulationClock>();
  SecretaryReadiness ready{u"en"_qs, SpeechModelState::Installed, true, true};
  SecretarySwitchReply readReply{.statusCode = 200, .forwardAllKnown = true};
  std::deque<PosterDone> held;
  QStringList asked, dialled, lines;
  QList<QVariantMap> events;
  DialOutcome dialer = DialOutcome::dialled;  // a dialer that places the code itself
  int reads = 0, emptied = 0, warmed = 0;
  std::unique_ptr<SecretaryCallsNotifier> duty;
};

TEST_F(DutyTest, JobsRunOneAtATimeAndAnOvertakenSwitchGivesSuperseded) {
  handoff.word = u"failed"_qs;
  make();
  std::vector<SwitchOutcome> outcomes;
  auto keep = [&](SwitchOutcome o) { outcomes.push_back(o); };
  duty->setEnabled(true, keep);
  duty->setEnabled(false, keep);
  EXPECT_TRUE(asked.isEmpty()) << "no job runs inside its caller";
  answer();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes, (std::vector{SwitchOutcome::superseded, SwitchOutcome::off}));
  EXPECT_EQ(asked, QStringList{u"off"_qs}) << "the overtaken switch sent nothing";
  EXPECT_EQ(emptied, 1);
  EXPECT_FALSE(duty->on());

  // While a switch waits for the service, the chain is busy and a dial waits behind it.
  asked.clear();
  outcomes.clear();
  duty->setEnabled(true, keep);
  std::optional<bool> dialed;
  duty->dialForwarding(u"**004*+12025550123#"_qs, true, [&](bool ok) { dialed = ok; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return switching.switching() && !held.empty(); }));
  settle();
  EXPECT_TRUE(dialled.isEmpty());
  EXPECT_FALSE(dialed.has_value());
  answer();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return dialed.has_value() && !switching.switching(); }));
  EXPECT_EQ(outcomes, std::vector{SwitchOutcome::on});
  EXPECT_TRUE(*dialed);
  EXPECT_EQ(dialled, QStringList{u"**004*+12025550123#"_qs});
  EXPECT_TRUE(duty->on());
  EXPECT_TRUE(duty->forwarding());
  EXPECT_EQ(prefs->getBool(SecretaryCallsNotifier::preferenceKey()), true);
  EXPECT_EQ(number->number(), u"+12025550123"_qs) << "the number the service named";
  EXPECT_EQ(warmed, 1) << "the fixed lines are made once the duty is on";

  // A dialer that does not open records nothing; switching off with the service down still
  // switches off here, and an unready device never asks the service.
  dialer = DialOutcome::notOpened;
  dialed.reset();
  duty->dialForwarding(u"##002#"_qs, false, [&](bool ok) { dialed = ok; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return dialed.has_value(); }));
  EXPECT_FALSE(*dialed);
  EXPECT_TRUE(duty->forwarding());
  // A dialer that hands the code on (a "tel:" link) opened, but no one knows it dialled:
  // nothing is recorded either.
  dialer = DialOutcome::handedOver;
  dialed.reset();
  duty->dialForwarding(u"##002#"_qs, false, [&](bool ok) { dialed = ok; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return dialed.has_value(); }));
  EXPECT_TRUE(*dialed);
  EXPECT_TRUE(duty->forwarding());
  EXPECT_EQ(dialled.size(), 3);
  outcomes.clear();
  asked.clear();
  duty->setEnabled(false, keep);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !held.empty(); }));
  held.front()(std::unexpected(u"timed out"_qs));
  held.pop_front();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes, std::vector{SwitchOutcome::off});
  EXPECT_FALSE(duty->on());
  EXPECT_EQ(lines, QStringList{u"secretary: switch failed (timed out)"_qs});
  ready.voice = false;
  outcomes.clear();
  duty->setEnabled(true, keep);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes, std::vector{SwitchOutcome::notReady});
  EXPECT_EQ(duty->readiness(), ready);
  EXPECT_EQ(asked, QStringList{u"off"_qs});
}

TEST_F(DutyTest, TheNumberIsOnlyEverAnAllowedOne) {
  prefs->setString(SecretaryNumberNotifier::preferenceKey(), u"+15550009999"_qs);
  SecretaryNumberNotifier n(
      prefs, {}, [this](const QString&, const ConnLogFields& f) { log(f); },
      [](const QString& x) { return x == u"+12025550123"_qs; });
  EXPECT_EQ(n.number(), QString()) << "a stored number that is not allowed reads as none";
  n.set(u"+15550009999"_qs);
  EXPECT_EQ(n.number(), QString());
  EXPECT_EQ(valuesOf(u"forward_number"_qs), QVariantList{u"refused"_qs});
  n.set(u"+12025550123"_qs);
  EXPECT_EQ(n.number(), u"+12025550123"_qs);
  EXPECT_EQ(prefs->getString(SecretaryNumberNotifier::preferenceKey()), u"+12025550123"_qs);
}

TEST_F(DutyTest, ForwardAllMovesAreCappedAndGiveUpAfterThreeDays) {
  make(true);
  switchOn();
  // The handoff placed forward-all at the switch: one dial, the wait starts, a check in 60 s.
  EXPECT_TRUE(duty->forwarding());
  EXPECT_TRUE(duty->autoForwarded());
  EXPECT_EQ(duty->dials().size(), 1u);
  const auto since = prefs->getInt(u"secretary_forward_all_wait_since"_qs);
  EXPECT_EQ(since, timers->now().toMSecsSinceEpoch());

  // 60 s on, no proof yet: that check never moves.
  advance(60'000);
  settle();
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(valuesOf(u"proof"_qs), QVariantList{u"notYet"_qs});
  EXPECT_EQ(handoff.forwards(), 1);

  // A resume 10 minutes after that check moves again; one within 10 minutes of any check
  // (here the move's own check, 60 s after its dial) does not check at all.
  advance(10 * 60'000);
  duty->checkForwarding(u"resume"_qs);
  settle();
  EXPECT_EQ(handoff.forwards(), 2);
  EXPECT_EQ(valuesOf(u"retry"_qs), QVariantList{u"not_confirmed"_qs});
  advance(9 * 60'000);
  duty->checkForwarding(u"resume"_qs);
  settle();
  EXPECT_EQ(reads, 3) << "the move's own check ran; the early resume did not";
  advance(2 * 60'000);
  duty->checkForwarding(u"resume"_qs);
  settle();
  EXPECT_EQ(handoff.forwards(), 3);
  EXPECT_EQ(duty->dials().size(), 3u);

  // Three dials within 24 hours: capped, no dial.
  advance(11 * 60'000);
  duty->checkForwarding(u"resume"_qs);
  settle();
  EXPECT_EQ(handoff.forwards(), 3);
  ASSERT_FALSE(valuesOf(u"dials"_qs).isEmpty());
  EXPECT_EQ(valuesOf(u"dials"_qs).last(), 3);

  // A day after the first dial a move is possible again; the wait still counts from it.
  timers->setNow(
      QDateTime::fromMSecsSinceEpoch(*since, Qt::UTC).addMSecs(SecretaryCallsNotifier::kDayMs));
  duty->checkForwarding(u"start"_qs);
  settle();
  EXPECT_EQ(handoff.forwards(), 4);
  EXPECT_EQ(prefs->getInt(u"secretary_forward_all_wait_since"_qs), since);

  // 72 hours after the first dial of the wait it gives up.
  timers->setNow(
      QDateTime::fromMSecsSinceEpoch(*since, Qt::UTC).addMSecs(SecretaryCallsNotifier::kGiveUpMs));
  duty->checkForwarding(u"start"_qs);
  settle();
  EXPECT_EQ(handoff.forwards(), 4);
  EXPECT_TRUE(valuesOf(u"forward_all_move"_qs).contains(u"gave_up"_qs));

  // Proof at last: confirmed, the wait reset, the handoff let go; later checks keep it.
  readReply.forwardAllSeenAt = duty->dials().back().addSecs(5);
  handoff.steps.clear();
  duty->checkForwarding(u"start"_qs);
  settle();
  EXPECT_TRUE(duty->forwardAllConfirmed());
  EXPECT_FALSE(prefs->contains(u"secretary_forward_all_wait_since"_qs));
  EXPECT_EQ(handoff.steps, QStringList{u"enable off"_qs});
  EXPECT_TRUE(valuesOf(u"forward_all"_qs).contains(u"confirmed"_qs));

  // A conditional diversion after the proof takes it back.
  readReply.lastDiversionReason = u"user-busy"_qs;
  readReply.lastDiversionAt = *readReply.forwardAllSeenAt;
  *readReply.lastDiversionAt = readReply.lastDiversionAt->addSecs(60);
  duty->checkForwarding(u"start"_qs);
  settle();
  EXPECT_FALSE(duty->forwardAllConfirmed());
  EXPECT_TRUE(valuesOf(u"forward_all"_qs).contains(u"lost"_qs));
}

TEST_F(DutyTest, ResumesCheckOnlyTenMinutesAfterTheLastCheck) {
  make();
  switchOn();
  advance(60'000);  // the check 60 s after the switch's dial
  auto resumes = [&] {
    int n = 0;
    for (const QVariantMap& e : events) n += e.value(u"why"_qs) == u"resume"_qs;
    return n;
  };
  ASSERT_EQ(valuesOf(u"why"_qs), QVariantList{u"after_dial"_qs});
  for (int gap : {9, 1, 10}) {
    advance(gap * 60'000);
    duty->checkForwarding(u"resume"_qs);
    settle();
  }
  EXPECT_EQ(resumes(), 2) << "9 minutes after a check: none; 10 minutes: one each";
}

TEST_F(DutyTest, SigningOutWhileOnSwitchesOffThroughTheChain) {
  handoff.word = u"failed"_qs;
  make();
  switchOn();
  bool off = false;
  duty->offBeforeSignOut([&] { off = true; });
  answer();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return off; }));
  EXPECT_FALSE(duty->on());
  EXPECT_EQ(asked.last(), u"off"_qs);
  // Off already: nothing to wait for.
  off = false;
  duty->offBeforeSignOut([&] { off = true; });
  EXPECT_TRUE(off);
}

TEST_F(DutyTest, ALanguageRecheckShowsTheMissingPieceAndWarmsTheVoice) {
  SecretaryLanguageIssueNotifier issue;
  make();
  // The parts are the duty's own copy; the issue notifier is given through a new duty.
  SecretaryDutyParts p;
  p.prefs = prefs;
  p.number = number.get();
  p.switching = &switching;
  p.handoff = &handoff;
  p.issue = &issue;
  p.readiness = [this](std::function<void(SecretaryReadiness)> done) { done(ready); };
  p.warmVoice = [this] { ++warmed; };
  p.connLog = [this](const QString&, const ConnLogFields& f) { log(f); };
  duty = std::make_unique<SecretaryCallsNotifier>(std::move(p));
  ready = {u"fr"_qs, SpeechModelState::Unavailable, true, false};
  duty->recheckLanguage();
  EXPECT_EQ(issue.issue(), ready);
  EXPECT_EQ(warmed, 1);
  EXPECT_EQ(valuesOf(u"lang_check"_qs), QVariantList{u"fr"_qs});
  ready = {u"en"_qs, SpeechModelState::Installed, true, false};
  duty->recheckLanguage();
  EXPECT_FALSE(issue.issue().has_value());
  EXPECT_EQ(warmed, 2);
  EXPECT_EQ(valuesOf(u"ready"_qs), (QVariantList{false, true}));
}

}  // namespace
}  // namespace orlind::app::secretary
