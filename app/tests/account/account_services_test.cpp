// The account side's small services: the age gate, the address book, the
// notifier that does nothing and the install source.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "data/account/age_gate.h"
#include "data/account/no_message_notifier.h"
#include "data/account/src_code.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// Each row feeds one answer and the previous decision into `decideAgeGate`. "error" and unknown
// statuses fall back on `previousMinor`, "not_shared" opens even after a minor decision, and
// "verification_required" wins over the bounds given with it.
TEST(AgeGate, DecisionTable) {
  struct Case {
    const char* status;
    std::optional<int> lower, upper;
    bool previousMinor;
    AgeGate want;
  };
  // For "shared" the limit is 18: a lower bound of 18 opens, while 17 is minor even with an upper
  // bound of 30. Without a lower bound, an upper one of 17 is minor and 18 opens.
  const Case cases[] = {
      {"shared", 13, {}, false, AgeGate::minor},
      {"shared", 18, 20, true, AgeGate::open},
      {"shared", {}, 17, false, AgeGate::minor},
      {"shared", 21, 17, true, AgeGate::open},  // the lower bound decides when present
      {"shared", 17, 30, false, AgeGate::minor},
      {"shared", {}, {}, true, AgeGate::open},
      {"shared", {}, 18, true, AgeGate::open},
      {"verification_required", 30, 40, true, AgeGate::verify},
      {"not_shared", {}, {}, true, AgeGate::open},
      {"error", 10, 12, true, AgeGate::minor},
      {"error", 10, 12, false, AgeGate::open},
      {"SHARED", 10, {}, false, AgeGate::open},  // an unknown status keeps the earlier decision
      {"", {}, {}, true, AgeGate::minor},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decideAgeGate({c.status, c.lower, c.upper}, c.previousMinor), c.want)
        << c.status << " " << c.lower.value_or(-1) << " " << c.upper.value_or(-1);
  }
}

TEST(AgeGate, ChannelAnswersThatAreNotUsableBecomeError) {
  const auto error = AgeSignalsAnswer::error();
  struct Case {
    std::optional<QVariant> answer;
    AgeSignalsAnswer want;
  };
  // A usable answer is a map with a text status and numeric bounds, which may be absent. One
  // wrongly typed field spoils the whole answer, as the lower bound "13" or the upper bound `true`
  // do. A fractional 13.9 is cut to 13, not rounded to 14.
  const Case cases[] = {
      {std::nullopt, error},
      {QVariant(QStringLiteral("shared")), error},
      {QVariant(QVariantMap{}), error},
      {QVariant(QVariantMap{{"status", 3}}), error},
      {QVariant(QVariantMap{{"status", "shared"}, {"ageLower", "13"}}), error},
      {QVariant(QVariantMap{{"status", "shared"}, {"ageUpper", true}}), error},
      {QVariant(QVariantMap{{"status", "shared"}, {"ageLower", 13.9}, {"ageUpper", 17}}),
       {"shared", 13, 17}},
      {QVariant(QVariantMap{{"status", "not_shared"}}), {"not_shared", {}, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ageSignalsFromChannel(c.answer), c.want)
        << (c.answer ? c.answer->toString().toStdString() : "none");
  }
}

// A signal source the test answers by hand.
class ScriptedSignals final : public AgeSignalsSource {
 public:
  // Holds the callback instead of calling it, so a test can look at the notifier while the answer
  // is outstanding.
  void check(QObject*, std::function<void(AgeSignalsAnswer)> done) override {
    ++checks;
    pending = std::move(done);
  }
  // `exchange` empties `pending` before the callback runs, so a new `check` made inside the
  // callback is not lost. With nothing pending, the call throws `std::bad_function_call`.
  void answer(AgeSignalsAnswer a) { std::exchange(pending, {})(std::move(a)); }
  int checks = 0;
  std::function<void(AgeSignalsAnswer)> pending;
};

class AgeGateNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { _prefs = orlind::testing::openTestPreferences(_dir); }
  // The preferences are reset after each test so that one test's instance does not carry over into
  // the next.
  void TearDown() override { SharedPreferences::resetForTests(); }
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ScriptedSignals> _signals = std::make_shared<ScriptedSignals>();
};

TEST_F(AgeGateNotifierTest, ThisBuildIsAlwaysOpenAndNeverAsks) {
  // The stored minor decision must be ignored unless both the `play` distribution and Android are
  // given. Each of the three pairs below misses at least one of them.
  _prefs->setBool("age_gate_minor", true);
  for (auto [distribution, android] :
       {std::pair{AppDistribution::site, false}, std::pair{AppDistribution::play, false},
        std::pair{AppDistribution::site, true}}) {
    AgeGateNotifier gate(_prefs, _signals, distribution, android);
    gate.recheck();
    // Gives a queued check the chance to run, so that zero checks at the end means none was
    // scheduled.
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.state(), AgeGate::open);
  }
  AgeGateNotifier desktop(_prefs, std::make_shared<PlatformAgeSignals>());
  EXPECT_EQ(desktop.state(), AgeGate::open);
  EXPECT_EQ(_signals->checks, 0);
}

TEST_F(AgeGateNotifierTest, StoreBuildRechecksAndKeepsMinorThroughUnusableAnswers) {
  _prefs->setBool("age_gate_minor", true);
  AgeGateNotifier gate(_prefs, _signals, AppDistribution::play, true);
  EXPECT_EQ(gate.state(), AgeGate::minor);  // the stored decision, until the check answers
  // The constructor alone sets off this first check; no `recheck` has been called yet.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _signals->checks == 1; }));
  gate.recheck();  // dropped while the first one waits
  EXPECT_EQ(_signals->checks, 1);

  _signals->answer(AgeSignalsAnswer::error());
  EXPECT_EQ(gate.state(), AgeGate::minor);
  EXPECT_EQ(_prefs->getBool("age_gate_minor"), true);

  // Once an answer is in, a recheck is accepted again and reaches the source within the call;
  // otherwise `answer` would find nothing pending and throw.
  gate.recheck();
  _signals->answer({"something_new", {}, {}});  // unknown: kept and written back
  EXPECT_EQ(gate.state(), AgeGate::minor);
  EXPECT_EQ(_prefs->getBool("age_gate_minor"), true);

  // The spy starts here, so its count covers only the change from minor to verify.
  QSignalSpy changed(&gate, &AgeGateNotifier::stateChanged);
  gate.recheck();
  _signals->answer({"verification_required", {}, {}});
  EXPECT_EQ(gate.state(), AgeGate::verify);
  EXPECT_EQ(_prefs->getBool("age_gate_minor"), false);
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(AgeGateNotifierTest, PlatformTimeOutIsAnErrorAnswerThatWritesNothing) {
  _prefs->setBool("age_gate_minor", true);
  int invoked = 0;
  // This channel never calls back, so only the 1 ms time-out can produce an answer.
  auto silent = std::make_shared<PlatformAgeSignals>(
      [&invoked](QObject*, std::function<void(std::optional<QVariant>)>) { ++invoked; },
      std::chrono::milliseconds(1));
  AgeGateNotifier gate(_prefs, silent, AppDistribution::play, true);
  // `invoked` is already 1 before the time-out; `busy` turning false shows that the answer was
  // handled.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return invoked == 1 && !gate.busy(); }));
  EXPECT_EQ(gate.state(), AgeGate::minor);
  EXPECT_EQ(_prefs->getBool("age_gate_minor"), true);
}

TEST(AddressBook, UnavailableWithNoEntriesBeforeAndAfterAsking) {
  AddressBookNotifier book;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(book.state().access, AddressBookAccess::unavailable);
    EXPECT_TRUE(book.state().entries.empty());
    EXPECT_FALSE(book.state().loading);
    EXPECT_FALSE(book.state().asked);
    EXPECT_FALSE(book.available());
    bool done = false;
    book.askOnce([&] { done = true; });
    // The wait that follows also keeps the local `done` alive until the queued callback has
    // written to it.
    EXPECT_FALSE(done) << "answers later, never inside the call";
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  }
}

TEST(NoMessageNotifier, CompletesEverythingAndNeverReportsATap) {
  NoMessageNotifier notifier;
  EXPECT_EQ(notifier.launchPeer(), std::nullopt);
  QSignalSpy first(&notifier, &MessageNotifier::tapped);
  QSignalSpy second(&notifier, &MessageNotifier::tapped);
  // Six calls pass a counting completion; the permission request reports separately and the last
  // `show` passes none, so the count must be exactly 6.
  int completed = 0;
  const LocalNotification n{QDateTime::currentDateTimeUtc(), "hi", "messages", "chat-1", "Ann"};
  notifier.show(n, [&] { ++completed; });
  notifier.remove(n, [&] { ++completed; });
  notifier.forgetChat("chat-1", [&] { ++completed; });
  notifier.update("chat-1", "m1", "edited", [&] { ++completed; });
  notifier.cancel("chat-1", [&] { ++completed; });
  notifier.clearAll([&] { ++completed; });
  std::optional<bool> allowed;
  notifier.requestPermission([&](bool ok) { allowed = ok; });
  notifier.show(n);  // no completion wanted
  ASSERT_TRUE(QmlHarness::waitFor([&] { return completed == 6 && allowed.has_value(); }));
  EXPECT_EQ(allowed, false);
  EXPECT_EQ(first.count() + second.count(), 0);
  EXPECT_EQ(notifier.launchPeer(), std::nullopt);
}

TEST(InstallSource, LinksReferrersAndTheInvitationLink) {
  struct LinkCase {
    const char* link;
    std::optional<QString> want;
  };
  // Scheme and host match without regard to case, and the code comes out in lower case. A missing
  // code, a second path segment, another scheme or another host gives none.
  const LinkCase links[] = {
      {"ORLIND://SRC/A1", "a1"}, {"orlind://src", {}},      {"orlind://src/a1/b2", {}},
      {"https://src/a1", {}},    {"orlind://other/a1", {}},
  };
  for (const auto& c : links) EXPECT_EQ(srcFromLink(QUrl(c.link)), c.want) << c.link;

  struct ReferrerCase {
    std::optional<QString> referrer;
    std::optional<QString> want;
  };
  // The source is found in first or second place, percent-decoded, trimmed and lowercased:
  // "%20Partner-7%20" becomes "partner-7". The refused code differs from the accepted ones by its
  // underscore.
  const ReferrerCase referrers[] = {
      {"utm_source=Partner-7&utm_medium=cpc", "partner-7"},
      {"utm_medium=cpc&utm_source=%20Partner-7%20", "partner-7"},
      {"utm_medium=cpc", {}},
      {"utm_source=bad_code", {}},
      {"", {}},
      {std::nullopt, {}},
  };
  for (const auto& c : referrers) {
    EXPECT_EQ(srcFromReferrer(c.referrer), c.want) << c.referrer.value_or("<none>").toStdString();
  }

  // `src` is added when missing and replaced when present, with `lang` left as it was; text that
  // is no page comes back unchanged.
  EXPECT_EQ(withSrc("https://orlind.app/download.html"),
            "https://orlind.app/download.html?src=inv");
  EXPECT_EQ(withSrc("https://orlind.app/download.html?lang=de&src=grp"),
            "https://orlind.app/download.html?lang=de&src=inv");
  EXPECT_EQ(withSrc("not a page"), "not a page");
  EXPECT_TRUE(withSrc().endsWith("/download.html?src=inv"));
}

class CountingReferrer final : public InstallReferrer {
 public:
  explicit CountingReferrer(std::optional<QString> text) : _text(std::move(text)) {}
  // Answers inside the call, so `done` has run before `read` returns.
  void read(QObject*, std::function<void(std::optional<QString>)> done) override {
    ++reads;
    done(_text);
  }
  int reads = 0;

 private:
  std::optional<QString> _text;
};

class PendingSrcTest : public ::testing::Test {
 protected:
  void SetUp() override { _prefs = orlind::testing::openTestPreferences(_dir); }
  void TearDown() override { SharedPreferences::resetForTests(); }
  // On a time-out `ASSERT_TRUE` leaves only this helper, not the calling test. The completion must
  // come even when no referrer is read, as for the site build.
  void check(PendingSrcNotifier& src) {
    bool done = false;
    src.checkInstallReferrer([&] { done = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }));
  }
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
};

TEST_F(PendingSrcTest, TypingAnInvalidCodeClearsThePendingOne) {
  PendingSrcNotifier src(_prefs);
  src.offer("summer-24");
  // A typed code takes the place of the offered one and is lowercased before it is stored.
  src.setTyped("Typed-1");
  EXPECT_EQ(src.code(), "typed-1");
  EXPECT_EQ(_prefs->getString("src_pending"), "typed-1");
  // A second notifier over the same preferences plays the part of the restarted app.
  EXPECT_EQ(PendingSrcNotifier(_prefs).code(), "typed-1");  // kept across a restart
  src.setTyped("no_good");
  EXPECT_EQ(src.code(), std::nullopt);
  EXPECT_FALSE(_prefs->contains("src_pending"));
  src.offer("again-1");  // with none pending, a link's code is kept again
  EXPECT_EQ(src.code(), "again-1");
}

TEST_F(PendingSrcTest, StoreBuildReadsTheReferrerOnceAndThisBuildNever) {
  auto referrer = std::make_shared<CountingReferrer>("utm_source=Partner-7&x=1");
  // The site build must leave the checked flag unset, or the store notifier on the same
  // preferences could not show its own first read.
  PendingSrcNotifier site(_prefs, AppDistribution::site, referrer);
  check(site);
  EXPECT_EQ(referrer->reads, 0);
  EXPECT_FALSE(_prefs->contains("src_referrer_checked"));

  PendingSrcNotifier store(_prefs, AppDistribution::play, referrer);
  check(store);
  check(store);
  EXPECT_EQ(referrer->reads, 1);
  EXPECT_EQ(store.code(), "partner-7");
  EXPECT_EQ(_prefs->getBool("src_referrer_checked"), true);

  // A referrer without a source gives none, and still counts as read.
  SharedPreferences::resetForTests();
  // A fresh folder is needed because the first one already holds the checked flag and the code
  // "partner-7".
  QTemporaryDir other;
  auto prefs = orlind::testing::openTestPreferences(other);
  auto empty = std::make_shared<CountingReferrer>("utm_medium=cpc");
  PendingSrcNotifier none(prefs, AppDistribution::play, empty);
  check(none);
  // If an empty result were not marked as checked, this second call would raise `reads` to 2.
  check(none);
  EXPECT_EQ(none.code(), std::nullopt);
  EXPECT_EQ(empty->reads, 1);
}

}  // namespace
}  // namespace orlind::app
