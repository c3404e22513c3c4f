// The live card of a running secretary call over the screens: nothing between calls, the
// card with its texts while a scripted call runs through the controller, folding and
// unfolding, the owner's two actions reaching the call, and its looks in both themes.
#include "secretary/live_card.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>

#include "secretary/call_controller.h"
#include "secretary/call_providers.h"
#include "secretary_call/call_takeover.h"
#include "shell/tinted_icon_provider.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/qt_harness.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"

namespace orlind::app::secretary {
namespace {

using orlind::testing::QmlHarness;

// A call whose snapshots the test decides; the owner's actions are counted.
class ScriptedCall final : public SecretaryCall {
 public:
  // The callback is kept but not called by this class, so a hang-up changes the phase without
  // reporting a summary, and the tests can read the card in its ended state.
  void run(std::function<void(const CallSummary&)> done) override { _done = std::move(done); }
  // The phase changes before the signal goes out, so the card's "You are on the call" comes from
  // this very snapshot. The counter tells the tests that the action arrived here, apart from what
  // the card shows.
  void takeOver() override {
    ++takeOvers;
    _live.phase = SecretaryPhase::owner;
    emit live(_live);
  }
  void hangUp() override {
    ++hangUps;
    _live.phase = SecretaryPhase::ended;
    emit live(_live);
  }
  void skipRing() override {}
  void ownerAudio(const Samples&) override {}
  SecretaryLive snapshot() const override { return _live; }
  // The snapshot is stored before it is announced, so a listener that calls snapshot() during the
  // signal sees the same state as the one it was sent.
  void show(const SecretaryLive& l) {
    _live = l;
    emit live(l);
  }
  int takeOvers = 0, hangUps = 0;

 private:
  std::function<void(const CallSummary&)> _done;
  SecretaryLive _live;
};

// Grants the microphone and the audio at once; rings nobody.
class OpenPlatform final : public SecretaryTakeoverPlatform {
 public:
  void ring(const QString&, const QString&, const QString&, const QString&, const QString&) override {}
  void stopRing() override {}
  // The answer comes through the event loop, after this function has returned. A test that takes
  // the call over therefore has to let events run before it can expect a result.
  void requestMicrophone(std::function<void(bool)> done) override { later([done] { done(true); }); }
  void startAudio(const QString&, const QString&, const QString&, std::function<void(bool)> done) override {
    later([done] { done(true); });
  }
  void play(const Samples&) override {}
  void endAudio(std::function<void()> done) override {
    // The callback may be empty here, and calling an empty std::function would throw.
    later([done] {
      if (done) done();
    });
  }
  // The platform is the context object of the queued call, so a callback still waiting when the
  // platform is destroyed is dropped.
  void later(std::function<void()> f) { QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection); }
};

SecretaryLive sample() {
  SecretaryLive l;
  l.from = "+4915112345678";
  l.phase = SecretaryPhase::listening;
  for (int i = 1; i <= 8; ++i)
    l.lines.push_back({i % 2 == 1, QString("Line %1 <b>not bold</b> & more").arg(i)});
  l.partial = "and then I";
  l.who = "Anna";
  return l;
}

// The fixture owns the notifier and only lends it to the scope. The platform is declared before
// the notifier because the notifier holds a bare pointer to it, and members are destroyed in
// reverse order.
class LiveCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SecretaryCallParts p;
    p.platform = &platform;
    p.dutyOn = [] { return true; };
    p.log = [](const QString&) {};
    // The bare pointer is taken before the call is moved away, since the unique_ptr is empty
    // afterwards. It lets a test drive the call but does not own it. The result is handed over at
    // once, so no event loop is needed for it.
    p.factory = [this](const QString&, std::function<void(EngineResult)> done) {
      auto c = std::make_unique<ScriptedCall>();
      call = c.get();
      done(std::move(c));
    };
    notifier = std::make_unique<SecretaryCallNotifier>(std::move(p));
    _l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
    theme = designThemeFor(*harness.window()->engine());
    // The engine takes ownership of the image provider, so nothing here deletes it.
    harness.window()->engine()->addImageProvider("icon", new TintedIconProvider);
    L10nQml::exposeTo(*harness.window()->engine(), &_l10n);
    _scope.exposeTo(*harness.window()->engine());
    _scope.lend(secretaryCallProvider, *notifier);
    // As the app does at its start.
    _scope.read(secretaryLiveProvider);
    harness.window()->resize(900, 700);
  }
  // The notifier goes while the scope, the window and the platform still exist. Deferred deletions
  // wait for an event loop that no longer runs here, so they are carried out by hand before the
  // members are destroyed.
  void TearDown() override {
    notifier.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void load(bool simple = false) {
    ASSERT_TRUE(harness.loadText(QByteArray(R"(
import QtQuick
import Orlind.Secretary
Rectangle {
    color: "#808080"
    SecretaryLiveHost {
        simple: )") + (simple ? "true" : "false") + R"(
        Text { objectName: "host-child"; anchors.centerIn: parent; text: "beneath" }
    }
})"))
        << harness.error().toStdString();
  }

  // Answering makes the factory set the call pointer, and the first snapshot brings up the card. A
  // failed assertion leaves only this helper, not the test that called it.
  void start(const SecretaryLive& l) {
    notifier->answer("c1");
    ASSERT_NE(call, nullptr);
    call->show(l);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return harness.find("secretary-live-card") != nullptr; }));
  }
  // The named item must already exist, because the lookup result is used without a null check.
  QString text(const char* name) { return harness.find(name)->property("text").toString(); }

  OpenPlatform platform;
  std::unique_ptr<SecretaryCallNotifier> notifier;
  ScriptedCall* call = nullptr;
  L10nQml _l10n;
  QmlHarness harness;
  orlind::testing::DemoScope _scope;
  OrlindTheme* theme = nullptr;
};

TEST_F(LiveCardTest, NoCallShowsOnlyTheScreens) {
  load();
  ASSERT_NE(harness.find("host-child"), nullptr);
  EXPECT_EQ(harness.find("secretary-live-card"), nullptr);
}

TEST_F(LiveCardTest, ShowsTheCallerPhaseAndTheLastSixLinesAsText) {
  load();
  start(sample());
  QQuickItem* card = harness.find("secretary-live-card");
  EXPECT_EQ(card->width(), 560);
  // The window is 900 wide, so a centred card has its middle at 450; its lower edge lies 8 above
  // the window's bottom at 700.
  EXPECT_NEAR(card->mapToScene({card->width() / 2, 0}).x(), 450, 0.5);
  EXPECT_NEAR(card->mapToScene({0, card->height()}).y(), 700 - 8, 0.5);
  EXPECT_EQ(text("secretary-live-headline"), "The secretary is talking to +4915112345678");
  EXPECT_EQ(text("secretary-live-phase"), "Listening… · Anna");
  // The label is bold through markup, so this text is rich text and whatever the caller says has
  // to be escaped before it is joined to it. The trailing ellipsis is added to the unfinished
  // words.
  const QString partial = text("secretary-live-partial");
  EXPECT_TRUE(partial.contains("Caller: </b>and then I…")) << partial.toStdString();

  SecretaryLiveModel& live = _scope.read(secretaryLiveProvider);
  const QVariantList lines = live.lines();
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines.first().toMap()["text"].toString(), "Line 3 <b>not bold</b> & more");
  EXPECT_TRUE(lines.first().toMap()["secretary"].toBool());
  // The caller's markup is shown as text, never interpreted.
  EXPECT_TRUE(text("secretary-live-line").endsWith("Line 3 &lt;b&gt;not bold&lt;/b&gt; &amp; more"))
      << text("secretary-live-line").toStdString();
  QQuickItem* transcript = harness.find("secretary-live-transcript");
  ASSERT_TRUE(transcript->isVisible());
  EXPECT_LE(transcript->height(), 220);

  // Hidden number; the disputed name when nothing was learned; the phase labels.
  SecretaryLive l = sample();
  l.from = std::nullopt;
  l.who = std::nullopt;
  l.unverifiedName = "Boris?";
  l.lines.clear();
  l.partial.clear();
  struct Case {
    SecretaryPhase phase;
    const char* label;
  };
  // Each label is read straight after show() with no waiting, so the snapshot must travel from the
  // call to the card within the signal itself. Greeting and speaking share one label.
  for (const Case c : {Case{SecretaryPhase::connecting, "Connecting…"}, Case{SecretaryPhase::greeting, "Speaking…"},
                       Case{SecretaryPhase::speaking, "Speaking…"}, Case{SecretaryPhase::thinking, "Thinking…"},
                       Case{SecretaryPhase::owner, "You are on the call"},
                       Case{SecretaryPhase::ended, "The call is over"}}) {
    l.phase = c.phase;
    call->show(l);
    EXPECT_EQ(text("secretary-live-phase"), QString(c.label) + " · Boris?");
  }
  EXPECT_EQ(text("secretary-live-headline"), "The secretary is talking to a hidden number");
  EXPECT_FALSE(harness.find("secretary-live-transcript")->isVisible());
  // An empty number counts as hidden too, just like a missing one.
  l.from = "";
  call->show(l);
  EXPECT_EQ(text("secretary-live-headline"), "The secretary is talking to a hidden number");
}

TEST_F(LiveCardTest, HeaderTapFoldsAndUnfoldsTheTranscript) {
  load();
  start(sample());
  QQuickItem* transcript = harness.find("secretary-live-transcript");
  EXPECT_TRUE(transcript->isVisible());
  harness.click(harness.find("secretary-live-toggle"));
  EXPECT_FALSE(transcript->isVisible());
  // Folding hides only the transcript; the owner must still be able to take the call over from the
  // folded card.
  EXPECT_TRUE(harness.find("secretary-live-takeover")->isVisible());
  harness.click(harness.find("secretary-live-toggle"));
  EXPECT_TRUE(transcript->isVisible());
}

TEST_F(LiveCardTest, TakeOverAndEndReachTheCall) {
  load();
  start(sample());
  harness.click(harness.find("secretary-live-takeover"));
  // Taking over first asks the platform for the microphone and audio, whose answers are queued,
  // hence the wait. The hang-up below needs no such answer and is checked right after the click.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return call->takeOvers == 1; }));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return text("secretary-live-phase").startsWith("You are on the call"); }));
  EXPECT_FALSE(harness.find("secretary-live-takeover")->isEnabled());
  EXPECT_TRUE(harness.find("secretary-live-end")->isEnabled());
  harness.click(harness.find("secretary-live-end"));
  EXPECT_EQ(call->hangUps, 1);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return text("secretary-live-phase").startsWith("The call is over"); }));
  EXPECT_FALSE(harness.find("secretary-live-end")->isEnabled());
  // An ended call's buttons do nothing.
  harness.click(harness.find("secretary-live-end"));
  // The count is still 1 because the end button is disabled once the phase is ended.
  EXPECT_EQ(call->hangUps, 1);
}

TEST_F(LiveCardTest, PicturedExpandedCollapsedUrgentAndSimple) {
  load();
  start(sample());
  // The glyph's canvas paints on a later frame.
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(200));
  const QStringList keys{"secretary-live-card", "secretary-live-headline", "secretary-live-takeover",
                         "secretary-live-end"};
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    const QString suffix = dark ? "-dark" : "-light";
    EXPECT_TRUE(harness.saveCheckedPng("secretary-live-expanded" + suffix, keys));
    // The card is folded for one picture and unfolded again after it, so the next theme starts
    // from the expanded state.
    harness.click(harness.find("secretary-live-toggle"));
    EXPECT_TRUE(harness.saveCheckedPng("secretary-live-collapsed" + suffix, keys));
    harness.click(harness.find("secretary-live-toggle"));
  }
  SecretaryLive l = sample();
  l.verdict = CallVerdict::urgent;
  call->show(l);
  // The urgent verdict shows as a border 2 wide. The border is a grouped QML property, so its
  // width is read through the object behind it.
  EXPECT_EQ(harness.find("secretary-live-card")->property("border").value<QObject*>()->property("width").toInt(), 2);
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(QString("secretary-live-urgent") + (dark ? "-dark" : "-light"), keys));
  }
}

TEST_F(LiveCardTest, SimpleModeGrowsTheButtons) {
  load(true);
  start(sample());
  // The height is waited for, as it may settle after the card first appears; on a timeout the
  // message gives the height reached.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return harness.find("secretary-live-end")->height() == 56; }))
      << harness.find("secretary-live-end")->height();
  // The condition is never true, so this is a plain 200 ms pause that keeps events running, and
  // its result is ignored.
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(200));
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(QString("secretary-live-simple") + (dark ? "-dark" : "-light"),
                                       {"secretary-live-card", "secretary-live-end"}));
  }
}

}  // namespace
}  // namespace orlind::app::secretary
