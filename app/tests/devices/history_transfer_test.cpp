// The history transfer as the screens show it: its line of text for every stage and
// direction, the state that follows the core's stream and its reads, and the banner and
// the scan result over a scripted transfer, in both themes.

#include "data/devices/history_transfer.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>

#include "app.h"
#include "shell/platform/keychain.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "devices/device_fakes.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "l10n/l10n_locale.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {
namespace {

using namespace orlind::app::testing;
using orlind::testing::QmlHarness;

// The catalogue is built at the first call and kept for the whole run. It is not deleted, so no
// destructor runs during exit after Qt has shut down.
L10nQml& english() {
  static L10nQml* texts = [] {
    auto* t = new L10nQml;
    t->setCatalogue(lookupCatalogueOrEnglish(L10nLocale(QStringLiteral("en"))));
    return t;
  }();
  return *texts;
}

// Fixes the counts at 3 chats and 120 messages, which is where those numbers in the expected texts
// come from.
HistoryTransfer transfer(HistoryDirection d, HistoryStage s, double progress = 0,
                         std::optional<QString> error = std::nullopt) {
  // Designated initialisers must follow the order in which the struct declares its fields.
  return HistoryTransfer{.direction = d,
                         .stage = s,
                         .progress = progress,
                         .chats = 3,
                         .messages = 120,
                         .error = std::move(error)};
}

constexpr auto kSend = HistoryDirection::send;
constexpr auto kReceive = HistoryDirection::receive;

TEST(HistoryTransferText, EachStageAndDirectionHasItsLine) {
  // The percentage is cut, not rounded, and held between 0 and 100: 0.999 gives 99%, 1.3 gives
  // 100%, and -0.2 and NaN give 0%. Known error words have their own sentence; "disk full" and a
  // missing error share the general one.
  struct Case {
    HistoryTransfer t;
    QString want;
  } cases[] = {
      {transfer(kSend, HistoryStage::uploading, 0.42), "Copying chats… 42%"},
      // The sender waits with its percentage; the receiver says what it waits for.
      {transfer(kSend, HistoryStage::waiting, 0.5), "Copying chats… 50%"},
      {transfer(kReceive, HistoryStage::waiting, 0.5), "Waiting for your phone to send the chats…"},
      {transfer(kReceive, HistoryStage::downloading, 0.999), "Copying chats from your phone… 99%"},
      {transfer(kReceive, HistoryStage::importing, 1.3), "Copying chats from your phone… 100%"},
      {transfer(kSend, HistoryStage::uploading, -0.2), "Copying chats… 0%"},
      {transfer(kSend, HistoryStage::uploading, std::nan("")), "Copying chats… 0%"},
      {transfer(kSend, HistoryStage::done, 1), "Chats copied: 3 chats, 120 messages."},
      {transfer(kReceive, HistoryStage::done, 1),
       "Chats copied from your phone: 3 chats, 120 messages."},
      {transfer(kReceive, HistoryStage::failed, 0.3, "timeout"),
       "The chats could not be copied: the phone did not send them in time. Sign this device out "
       "and link it "
       "again."},
      {transfer(kSend, HistoryStage::failed, 0, "expired"),
       "The chats could not be copied: they are no longer on the server. Sign this device out and "
       "link it again."},
      {transfer(kReceive, HistoryStage::failed, 0, "damaged"),
       "The chats could not be copied: the copy was damaged. Sign this device out and link it "
       "again."},
      {transfer(kReceive, HistoryStage::failed, 0, "disk full"),
       "The chats could not be copied: try again later or link the device again."},
      {transfer(kReceive, HistoryStage::failed),
       "The chats could not be copied: try again later or link the device again."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(historyText(english(), c.t), c.want) << c.t.toString().toStdString();
  // The debug text holds the percentage to the same range, so 1.3 reads as 100% here too.
  EXPECT_EQ(transfer(kReceive, HistoryStage::importing, 1.3, "x").toString(),
            "HistoryTransfer(receive, importing, 100%, 3/120, x)");
}

// A transfer api whose answers the test gives.
class ScriptedHistoryApi final : public HistoryTransferApi {
 public:
  // Each read is queued first. With autoAnswer on it is answered before status() returns; with it
  // off the test decides when, which is how a read can be overtaken by a posted change.
  void status(StatusDone done) override {
    ++statusReads;
    pendingStatus.push_back(std::move(done));
    if (autoAnswer) answerAll();
  }
  void dismiss(Done done) override {
    ++dismissals;
    // The answer comes from the event loop, after dismiss() has returned, and is dropped if this
    // object is gone by then. dismissFails is read when the timer fires, so its value at that
    // moment counts.
    QTimer::singleShot(0, this, [this, done] {
      if (dismissFails) return done(std::unexpected(QStringLiteral("offline")));
      // Cleared before done() runs, so that a read started from inside the callback already finds
      // no transfer.
      current.reset();
      done({});
    });
  }
  void dispose() override { ++disposals; }
  void answerAll() {
    // The queue is moved out before the loop, because an answer may lead to another status() call
    // and growing the vector during the loop would invalidate it.
    auto waiting = std::move(pendingStatus);
    pendingStatus.clear();
    for (auto& done : waiting) {
      if (statusFails)
        done(std::unexpected(QStringLiteral("offline")));
      else
        done(current);
    }
  }
  void post(const HistoryTransfer& t) {
    // Stored as well as announced, so that a later read agrees with the change just sent.
    current = t;
    emit changed(t);
  }
  std::optional<HistoryTransfer> current;
  std::vector<StatusDone> pendingStatus;
  bool autoAnswer = true;
  bool statusFails = false;
  bool dismissFails = false;
  int statusReads = 0;
  int dismissals = 0;
  int disposals = 0;
};

// The state reads the status at the start and after each invalidation, takes every posted
// change, keeps a newer posted change over an older read still on its way, and shows none
// when the read fails; a dismissal reads again only when it went through.
TEST(HistoryTransferState, FollowsTheStreamAndTheReads) {
  auto* api = new ScriptedHistoryApi;
  api->autoAnswer = false;
  api->current = transfer(kSend, HistoryStage::uploading, 0.1);
  HistoryTransferApiHolder holder(
      [api, first = true]() mutable -> std::unique_ptr<HistoryTransferApi> {
        // The first call hands over the scripted api and with it the ownership; later calls make a
        // fake. Without the flag two owners would delete the same object.
        if (first) {
          first = false;
          return std::unique_ptr<HistoryTransferApi>(api);
        }
        return std::make_unique<FakeHistoryTransferApi>();
      });
  HistoryTransferState state(holder);
  EXPECT_EQ(state.current(), std::nullopt) << "nothing before the first answer";
  // The state asked in its constructor, and that read has been waiting since.
  api->answerAll();
  ASSERT_TRUE(state.current());
  EXPECT_EQ(state.current()->progress, 0.1);

  // A read started before a posted change answers with the older snapshot: dropped.
  state.invalidate();
  // post() overwrites current, so the old snapshot is saved and put back before the waiting read
  // is answered. That read then brings 0.1 uploading against the posted 0.6 waiting, and the
  // posted one must stay.
  const auto older = api->current;
  api->post(transfer(kSend, HistoryStage::waiting, 0.6));
  api->current = older;
  api->answerAll();
  EXPECT_EQ(state.current()->stage, HistoryStage::waiting);

  api->statusFails = true;
  state.invalidate();
  api->answerAll();
  EXPECT_EQ(state.current(), std::nullopt) << "a failed read shows no transfer";

  api->statusFails = false;
  api->autoAnswer = true;
  api->post(transfer(kSend, HistoryStage::done, 1));
  api->dismissFails = true;
  // Empty until the callback has run, then true or false for the outcome; the wait and the check
  // each need one of the two facts.
  std::optional<bool> ok;
  state.dismiss([&](std::expected<void, QString> r) { ok = r.has_value(); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return ok.has_value(); }));
  EXPECT_FALSE(*ok);
  EXPECT_EQ(state.current()->stage, HistoryStage::done) << "a failed dismissal keeps the transfer";
  // Taken after the failed dismissal, so the one extra read below belongs to the successful one.
  const int reads = api->statusReads;
  api->dismissFails = false;
  ok.reset();
  state.dismiss([&](std::expected<void, QString> r) { ok = r.has_value(); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return ok.has_value(); }));
  EXPECT_TRUE(*ok);
  EXPECT_EQ(api->statusReads, reads + 1);
  EXPECT_EQ(state.current(), std::nullopt);

  // A new repository's api (the demo's here) is followed from scratch and never has one.
  api->post(transfer(kReceive, HistoryStage::waiting));
  ASSERT_TRUE(state.current());
  // The holder calls its factory again and gets the fake. The scripted api belongs to the holder,
  // so the raw pointer must not be used after this line.
  holder.rebuild();
  EXPECT_EQ(state.current(), std::nullopt);
  // Gives an answer that is still queued the chance to arrive before the state is checked again.
  QCoreApplication::processEvents();
  EXPECT_EQ(state.current(), std::nullopt);
}

// The banner and the scan result in an offscreen window over the scripted api.
class HistoryScreens : public ::testing::Test {
 protected:
  void open(const QString& item, bool dark, int width = 420, int height = 240) {
    // A screen made anew: the scope starts over too.
    harness.reset();
    // Comes after the window is gone, because the QML in it works with objects from this scope.
    scope.disposeAll();
    // Opened once per fixture, so a second open() changes the theme in the same preferences.
    if (!prefs) prefs = orlind::testing::openTestPreferences(dir);
    prefs->setString("theme_mode", dark ? "dark" : "light");
    usePreferences(scope, prefs);
    // Keeps the keychain in memory, so the test does not touch the system's.
    scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    scope.overrideWith<DeviceServices>(deviceServicesProvider, [this](ProviderScope&) { return rig.makeServices(); });
    scope.overrideWith<HistoryTransferApiHolder>(historyTransferApiProvider, [this](ProviderScope&) {
      return std::make_unique<HistoryTransferApiHolder>([this]() -> std::unique_ptr<HistoryTransferApi> {
        auto a = std::make_unique<ScriptedHistoryApi>();
        // The holder owns the api, and this pointer only lets the test reach it. Each open() makes
        // a new one, so a copy taken before the next open() must not be used after it.
        api = a.get();
        return a;
      });
    });
    harness = std::make_unique<QmlHarness>();
    // The engine has to be tied to the scope before the QML is loaded, because the items look up
    // their providers as they are created.
    installRootView(*harness->window()->engine(), scope);
    // Devices is imported under two names, so an item may be written with D or with S. The item
    // text is filled in last, so a percent marker inside it is not taken for the width or height.
    const QString qml = QString(R"(
import QtQuick
import Orlind.Design
import Orlind.Devices as D
import Orlind.Devices as S
Rectangle {
    width: %1; height: %2
    color: Theme.scheme.surface
    %3
})").arg(width).arg(height).arg(item);
    harness->window()->resize(width, height);
    // A failed ASSERT leaves open() but not the test that called it.
    ASSERT_TRUE(harness->loadText(qml.toUtf8())) << harness->error().toStdString();
  }
  void TearDown() override {
    // The window goes before the scope it uses, and the shared preferences instance is reset last
    // so that the next test starts without it.
    harness.reset();
    scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  QQuickItem* item(const QString& name) { return harness->find(name); }
  bool shown(const QString& name) {
    // A missing item counts as not shown, so hiding() also succeeds when the name does not exist.
    // isVisible() takes hidden parents into account.
    QQuickItem* i = harness->find(name);
    return i && i->isVisible();
  }
  bool showing(const QString& name) {
    return QmlHarness::waitFor([&] { return shown(name); });
  }
  bool hiding(const QString& name) {
    return QmlHarness::waitFor([&] { return !shown(name); });
  }
  // Reads the item without a null check, so wait for it with showing() first.
  QString text() { return item("history-text")->property("text").toString(); }
  // The banner's colour has finished moving.
  bool settled() {
    return QmlHarness::waitFor([&] {
      // color moves towards surface over time, and the two are equal once the change of colour has
      // ended.
      QQuickItem* b = item("history-banner");
      return b->property("color").value<QColor>() == b->property("surface").value<QColor>();
    });
  }

  // Members are destroyed from the bottom up: the window before the scope, the scope before the
  // rig behind its services, and the directory after the preferences stored in it.
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs;
  Rig rig;
  orlind::testing::DemoScope scope;
  ScriptedHistoryApi* api = nullptr;
  std::unique_ptr<QmlHarness> harness;
};

// No height is given, so the banner sets its own, and the test can check that it takes no space
// without a transfer.
const QString kBanner = QStringLiteral("D.HistoryBanner { width: parent.width }");

TEST_F(HistoryScreens, TheBannerFollowsTheTransferUntilItIsHidden) {
  open(kBanner, false);
  ASSERT_NE(api, nullptr);
  ASSERT_NE(item("history-banner"), nullptr);
  EXPECT_FALSE(shown("history-banner"));
  EXPECT_EQ(item("history-banner")->height(), 0) << "no transfer: no space";

  // The receiver waits with a moving bar and no note to keep the app open.
  api->post(transfer(kReceive, HistoryStage::waiting, 0.2));
  ASSERT_TRUE(showing("history-bar"));
  EXPECT_EQ(text(), "Waiting for your phone to send the chats…");
  // The bar stays indeterminate although the transfer carries 0.2: the stage decides, not the
  // number.
  EXPECT_TRUE(item("history-bar")->property("indeterminate").toBool());
  EXPECT_FALSE(shown("history-keep-open"));
  EXPECT_FALSE(shown("history-dismiss"));

  api->post(transfer(kReceive, HistoryStage::downloading, 1.3));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return !item("history-bar")->property("indeterminate").toBool(); }));
  // The value 1.3 is held at 1.0 for the bar, in line with the 100% in the text.
  EXPECT_EQ(item("history-bar")->property("value").toDouble(), 1.0);
  EXPECT_EQ(text(), "Copying chats from your phone… 100%");

  // Failed: the error colours, and "Hide" instead of the bar.
  const QColor calm = item("history-banner")->property("color").value<QColor>();
  api->post(transfer(kReceive, HistoryStage::failed, 0.4, "timeout"));
  ASSERT_TRUE(showing("history-dismiss"));
  EXPECT_FALSE(shown("history-bar"));
  EXPECT_TRUE(text().endsWith(
      "the phone did not send them in time. Sign this device out and link it again."));
  // The colour is compared once it has settled; halfway through it would differ from calm whatever
  // its final value.
  EXPECT_TRUE(settled());
  EXPECT_NE(item("history-banner")->property("color").value<QColor>(), calm);

  // A failed "Hide" leaves it; one that goes through reads the status again: none.
  api->dismissFails = true;
  harness->click(item("history-dismiss"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return api->dismissals == 1; }));
  // The click was counted at once, but the refusal comes from a zero timer. The events are run so
  // that the banner is checked after that answer.
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown("history-banner"));
  api->dismissFails = false;
  harness->click(item("history-dismiss"));
  EXPECT_TRUE(hiding("history-banner"));
  EXPECT_EQ(api->dismissals, 2);
}

TEST_F(HistoryScreens, TheScanResultShowsTheSendingProgress) {
  open("S.ScanLinkPage { anchors.fill: parent }", false, 420, 860);
  ASSERT_TRUE(showing("scan-paste-field"));
  harness->click(item("scan-paste-field"));
  // Typed by hand and without ik, so the warning has to be accepted before anything is approved.
  harness->typeText("orlind://link?id=abc&pk=def");
  harness->click(item("scan-paste-submit"));
  ASSERT_TRUE(showing("link-suspect-yes"));
  harness->click(item("link-suspect-yes"));
  ASSERT_EQ(rig.devices.approvals.size(), 1u);
  EXPECT_TRUE(rig.devices.approvals[0].history);
  const int reads = api->statusReads;
  // Set without a changed signal, so the screen can learn of the transfer only by reading the
  // status again.
  api->current = transfer(kSend, HistoryStage::uploading, 0.25);
  rig.devices.pending(qint64(2));
  ASSERT_TRUE(showing("scan-finish"));
  // The approval makes the screen read the new transfer at once.
  EXPECT_GT(api->statusReads, reads);
  ASSERT_TRUE(showing("history-progress"));
  EXPECT_EQ(text(), "Copying chats… 25%");
  EXPECT_TRUE(shown("history-keep-open"));
  EXPECT_TRUE(harness->saveCheckedPng("history-scan-sending",
                                      {"scan-finish", "history-text", "history-bar"}));

  // A transfer this phone receives is not this screen's.
  api->post(transfer(kReceive, HistoryStage::downloading, 0.5));
  // The transfer turns to the receiving direction: its progress disappears while the rest of the
  // result stays.
  EXPECT_TRUE(hiding("history-progress"));
  EXPECT_TRUE(shown("scan-finish"));
}

TEST_F(HistoryScreens, BannerPictures) {
  struct Shot {
    const char* name;
    HistoryTransfer t;
    // The first name is the item waited for before the picture; the whole list, together with the
    // text, is passed to the picture check.
    QStringList must;
  } shots[] = {
      {"sending",
       transfer(kSend, HistoryStage::uploading, 0.42),
       {"history-bar", "history-keep-open"}},
      {"waiting", transfer(kReceive, HistoryStage::waiting), {"history-bar"}},
      {"received", transfer(kReceive, HistoryStage::done, 1), {"history-dismiss"}},
      {"failed", transfer(kReceive, HistoryStage::failed, 0.3, "expired"), {"history-dismiss"}},
  };
  for (const bool dark : {false, true}) {
    // Opening again for the second theme also makes a new scripted api, so the dark round starts
    // without a transfer.
    open(kBanner, dark);
    for (const Shot& s : shots) {
      api->post(s.t);
      ASSERT_TRUE(showing(s.must.first())) << s.name;
      ASSERT_TRUE(settled()) << s.name;
      EXPECT_TRUE(harness->saveCheckedPng(
          QString("history-banner-%1-%2").arg(s.name, dark ? "dark" : "light"),
          QStringList{"history-text"} + s.must));
    }
  }
}

}  // namespace
}  // namespace orlind::app
