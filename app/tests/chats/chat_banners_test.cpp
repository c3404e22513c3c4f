/*
 * Checks what a person sees on the chat list page: the banners above it, the folder tabs, and the
 * names, notices, photos and marks in its rows. The first tests drive the banner state objects
 * directly, and those that wait out a time do it on a hand-moved clock. The fixture tests load the
 * root view in a window, change the demo repository, key state or settings behind it, and look up
 * items by object name. App and test share one clock, one provider scope and one set of
 * preferences. Where a banner depends on time, the change is drained first, then the clock
 * advanced, then the work drained again before the screen is read.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTest>
#include <limits>

#include "app.h"
#include "harness/demo_scope.h"
#include "chat_test_support.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/team_account.h"
#include "data/backup/backup_controller.h"
#include "data/messaging/chat_state.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "features/chat_list/chat_banners.h"
#include "features/chat_list/chat_folder_tabs.h"
#include "features/chat_list/chat_folders.h"
#include "features/chat_list/chat_list_model.h"
#include "features/chat_list/chat_list_wiring.h"
#include "harness/fake_backup.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using Life = ConnectionBannerNotifier::Lifecycle;

// The wait ends at exactly 8000 ms: nothing at 7999, the banner at the next millisecond. Being
// connected starts no wait at all, which waiting() shows before the first loss.
TEST(ConnectionBanner, ShowsOnlyAfterEightSecondsDisconnectedInTheForeground) {
  auto clock = std::make_shared<ManualSimulationClock>();
  ConnectionBannerNotifier n(clock);
  n.setConnected(true);
  EXPECT_FALSE(n.waiting());

  n.setConnected(false);
  clock->advance(7999);
  EXPECT_FALSE(n.shown());
  clock->advance(1);
  EXPECT_TRUE(n.shown());

  // The next change of the connection hides it; a reconnection within the wait shows nothing.
  n.setConnected(true);
  EXPECT_FALSE(n.shown());
  // The 5000 ms before the reconnection and the 10000 ms after it pass the 8000 ms mark together,
  // so a timer left running would show the banner. The pending count of zero proves the timer was
  // removed and did not merely fire without effect.
  n.setConnected(false);
  clock->advance(5000);
  n.setConnected(true);
  clock->advance(10000);
  EXPECT_FALSE(n.shown());
  EXPECT_EQ(clock->pending(), 0u);
}

TEST(ConnectionBanner, BackgroundCancelsTheWaitAndResumingStartsANewOne) {
  auto clock = std::make_shared<ManualSimulationClock>();
  ConnectionBannerNotifier n(clock);
  n.setConnected(false);
  clock->advance(6000);
  // Leaving the foreground 6000 ms into the wait ends it. The 60000 ms that follow would bring out
  // the banner if the remaining 2000 ms were still being counted.
  n.setLifecycle(Life::inactive);
  EXPECT_FALSE(n.waiting());
  clock->advance(60000);
  EXPECT_FALSE(n.shown());

  // The connection is still down, so resuming alone starts a wait, with no new setConnected()
  // call. It is a full 8000 ms: the 6000 ms spent before the background do not count.
  n.setLifecycle(Life::resumed);
  clock->advance(7999);
  EXPECT_FALSE(n.shown());
  clock->advance(1);
  EXPECT_TRUE(n.shown());
  n.setLifecycle(Life::hidden);  // any life-cycle change hides it
  EXPECT_FALSE(n.shown());
}

TEST(ConnectionBanner, DestroyedNotifierLeavesNoTimer) {
  auto clock = std::make_shared<ManualSimulationClock>();
  {
    ConnectionBannerNotifier n(clock);
    n.setConnected(false);
    // One timer pending here gives the zero after the closing brace its meaning: the destructor
    // took it away.
    EXPECT_EQ(clock->pending(), 1u);
  }
  EXPECT_EQ(clock->pending(), 0u);
  clock->advance(10000);  // would touch the destroyed notifier if it had been left
}

TEST(ConnectionBanner, OnlyAccountsOfTheAllowList) {
  const QStringList allowed = connectionBannerAllowList();
  // Must stop the test when the list is empty, because first() needs at least one element.
  ASSERT_FALSE(allowed.isEmpty());
  EXPECT_TRUE(connectionBannerAllowed(allowed.first()));
  // An allowed id with "x" added catches a check that compares by prefix instead of the whole id.
  for (const QString& other : {QString(), QString("someone-else"), allowed.first() + "x", QString(" ")})
    EXPECT_FALSE(connectionBannerAllowed(other)) << other.toStdString();
}

TEST(SystemUpdateBanner, LaterHidesForSixtyDaysAcrossRestartsAndBadStoredValuesHideNothing) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::signedInProfile(dir);
  auto clock = std::make_shared<ManualSimulationClock>();
  const qint64 start = clock->now().toMSecsSinceEpoch();
  {
    // This object lives in its own scope so that the one made afterwards has nothing but the
    // preferences to learn from, as after a restart.
    SystemUpdateBannerState s(prefs, clock);
    EXPECT_FALSE(s.hiddenNow());
    s.later();
    EXPECT_EQ(s.evaluate(), SystemUpdateKind::none);
  }
  // 60 days of 86'400'000 ms make 5'184'000'000 ms. The number is written out instead of using
  // kLaterMs, so a changed constant fails here. What is stored is the end of the hiding, not the
  // moment of the click.
  EXPECT_EQ(prefs->getInt(SystemUpdateBannerState::kHiddenUntil), start + 5'184'000'000LL);
  SystemUpdateBannerState reread(prefs, clock);
  // The end is exclusive: one millisecond before the stored time the banner is still hidden, and
  // at the stored time itself it may show again.
  clock->setNow(QDateTime::fromMSecsSinceEpoch(start + SystemUpdateBannerState::kLaterMs - 1));
  EXPECT_TRUE(reread.hiddenNow());
  clock->advance(1);
  EXPECT_FALSE(reread.hiddenNow());

  // The key held an integer until now; these put text in its place. "9e99" looks like a number but
  // lies far beyond what 64 bits hold, and it must not be taken for a time in the far future that
  // hides the banner for good.
  for (const char* bad : {"soon", "", "9e99"}) {
    prefs->setString(SystemUpdateBannerState::kHiddenUntil, bad);
    EXPECT_FALSE(reread.hiddenNow()) << bad;
  }
  SharedPreferences::resetForTests();
}

TEST(BackupOrphanBanner, HiddenPerOrphanedKeyAndGoneOnceTheKeepingTimeEnds) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::signedInProfile(dir);
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
  // The fields are the current key's id, the orphaned key's id and the end of its keeping time.
  const BackupOrphanInfo orphan{"current", "old-1", now.addDays(3)};
  BackupOrphanBannerState s(prefs);

  // The first row has all that the banner needs, and each later row takes one condition away. In
  // "keeping time ended" the moment asked about equals the end, three days on, so the banner is
  // already gone at that instant and not just after it.
  const struct {
    const char* what;
    std::optional<BackupOrphanInfo> info;
    QDateTime at;
    bool available, shown;
  } cases[] = {
      {"orphan", orphan, now, true, true},
      {"no key info", std::nullopt, now, true, false},
      {"hand-off unavailable", orphan, now, false, false},
      {"keeping time ended", orphan, now.addDays(3), true, false},
      {"same key as current", BackupOrphanInfo{"k", "k", now.addDays(3)}, now, true, false},
      {"empty orphan key", BackupOrphanInfo{"k", "", now.addDays(3)}, now, true, false},
      {"no keeping time", BackupOrphanInfo{"k", "old-1", QDateTime()}, now, true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(s.shown(c.info, c.at, c.available), c.shown) << c.what;

  s.hide(orphan);
  // The third argument is left out here and in the check of "old-2" below, which expects the
  // banner, so hand-off counts as available by default. What hides this one is therefore hide().
  EXPECT_FALSE(s.shown(orphan, now));
  EXPECT_EQ(prefs->getString(BackupOrphanBannerState::kHidden), "old-1");
  const BackupOrphanInfo later{"current", "old-2", now.addDays(5)};
  // One key id is stored, not a general "hidden" flag. A new state object reads "old-1" back and
  // still shows the banner for "old-2".
  EXPECT_TRUE(BackupOrphanBannerState(prefs).shown(later, now));
  SharedPreferences::resetForTests();
}

TEST(ClockOffBanner, DaysAreTheDistanceEitherWayRounded) {
  constexpr qint64 kDay = 86'400'000;
  // Half a day rounds away from zero on both sides: 14.5 days less 1 ms gives 14, and minus 14.5
  // days gives 15. The two extremes come to about 107 billion days, more than an int holds, so the
  // result stops at the int maximum. The minimum is a trap of its own, since its absolute value
  // does not fit in a qint64.
  const struct {
    qint64 off;
    int days;
  } cases[] = {
      {0, 0},
      {60 * kDay, 60},
      {-60 * kDay, 60},
      {14 * kDay + kDay / 2 - 1, 14},
      {-(14 * kDay + kDay / 2), 15},
      {std::numeric_limits<qint64>::min(), std::numeric_limits<int>::max()},
      {std::numeric_limits<qint64>::max(), std::numeric_limits<int>::max()},
  };
  for (const auto& c : cases) EXPECT_EQ(clockOffDays(c.off), c.days) << c.off;
}

using orlind::testing::QmlHarness;

// The chat list in the root view, signed in as "u1" on the demo repository with a manual clock.
class ChatListTopScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    // Stored before the root view exists, so the page finds the folder when it first loads. Folder
    // "w" holds p1 and nothing else, which the folder test relies on.
    _prefs->setString(ChatFolders::kPreference, R"([{"id":"w","name":"Work","chats":["p1"]}])");
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    // The holder shares the fixture's own clock, so advancing _clock in a test moves time for the
    // app as well.
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
    // The holder gets a factory that may run more than once. Each engine it makes works on the
    // same _backup script, so a test can set answers in advance and read what was restored
    // whichever engine did the work.
    _scope.overrideWith<BackupEngineHolder>(backupEngineProvider, [this](ProviderScope&) {
      return std::make_unique<BackupEngineHolder>(
          [this] { return std::make_shared<orlind::testing::FakeBackupEngine>(_backup); });
    });
    _harness = std::make_unique<QmlHarness>();
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(900, 760);
    // The route is chosen before the root view loads, so the first page built is the chat list.
    _scope.read(routerProvider).go("/chats");
    ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
    // The page builds its banners some time after the load, so this waits for them. A fatal
    // failure in SetUp keeps the test body from running, which lets the tests use controller()
    // without a null check.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return controller() != nullptr; }));
  }
  void TearDown() override {
    // The window goes first, as its QML objects still use what the scope provides. The preferences
    // are reset last, when neither is left to read them.
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  // Looked up afresh on each call instead of being kept, so it follows the page that is loaded
  // now. The result is null while the banner item is missing or its property holds some other
  // type.
  ChatBannersController* controller() {
    QQuickItem* b = _harness->find("chat-list-banners");
    return b ? qobject_cast<ChatBannersController*>(b->property("controller").value<QObject*>()) : nullptr;
  }
  // The cast is unchecked. It holds because SetUp replaces the repository provider with the demo
  // holder before anything reads it.
  FakeMessagingRepository& repo() {
    return static_cast<FakeMessagingRepository&>(_scope.read(messagingRepositoryProvider).repository());
  }
  // A hidden banner must exist and have collapsed to height 0, so that it leaves no gap above the
  // list. An item that is not there gives false whichever state is asked for. The wait ends the
  // first time the state holds, so it does not prove that the state lasts.
  bool showing(const QString& name, bool shown) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = _harness->find(name);
      return i && i->isVisible() == shown && (shown ? i->height() > 0 : i->height() == 0);
    });
  }

  // Popups lay their entries out after they open: click once they hold still.
  void clickSettled(const QString& name) {
    ASSERT_TRUE(showing(name, true)) << name.toStdString();
    QQuickItem* entry = _harness->find(name);
    QPointF last(-1, -1);
    int still = 0;
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      const QPointF at = entry->mapToScene(QPointF(0, 0));
      // Counts polls in a row with an unchanged position; any move or a zero height starts again
      // from 0. Positions 40, 30, 30, 20 give 0, 0, 1, 0. The first poll has nothing real to
      // compare with, so it takes about six polls at rest to reach 5.
      still = at == last && entry->height() > 0 ? still + 1 : 0;
      last = at;
      return still >= 5;
    }));
    _harness->click(entry);
  }

  // Members are destroyed in reverse order, so the directory outlives the preferences stored in
  // it, and the window, declared last, goes before the scope.
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
  orlind::testing::DemoScope _scope;
  std::shared_ptr<orlind::testing::BackupScript> _backup = std::make_shared<orlind::testing::BackupScript>();
  std::unique_ptr<QmlHarness> _harness;
};

// The orphan banner follows the backup's published key state; its restore takes a handed-over
// code in a sheet: a code that restores nothing leaves the scan failed and stores nothing, a
// good one hides the banner for that snapshot and says so. A banner whose keeping time ends
// goes by itself.
TEST_F(ChatListTopScreens, OrphanBannerFollowsTheKeyStateAndRestoresWithAHandedOverCode) {
  BackupKeyInfoNotifier& keys = _scope.read(backupKeyInfoProvider);
  EXPECT_TRUE(showing("backup-orphan-banner", false));
  keys.publish(BackupKeyInfo{.keyId = "now", .orphanKeyId = "before", .orphanUntil = _clock->now().addDays(20)});
  ASSERT_TRUE(showing("backup-orphan-banner", true));

  // "code-1" is the one code in the script, so "unknown" below has nothing to restore and takes
  // the failing path.
  _backup->handoffs["code-1"] = "u1:old";
  _backup->remote = BackupKeyInfo{.keyId = "now", .serverKeyId = "now"};
  // The banner slides in: pressed once it holds still.
  clickSettled("backup-orphan-restore");
  // These two look at visibility alone, without the height that showing() also demands. down()
  // also accepts an item that no longer exists, since a closed sheet may be hidden or removed.
  auto up = [&](const char* name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = _harness->find(name);
      return i && i->isVisible();
    });
  };
  auto down = [&](const char* name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = _harness->find(name);
      return !i || !i->isVisible();
    });
  };
  ASSERT_TRUE(up("backup-handoff"));
  BackupHandoffScanState* scan = controller()->orphanScan();
  scan->codeScanned("unknown");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return scan->stage() == "failed"; }));
  EXPECT_TRUE(up("backup-handoff"));
  EXPECT_TRUE(showing("backup-orphan-banner", true));
  // getString() gives an empty optional here: the failed code has written nothing, so the banner
  // would also be there after a restart.
  EXPECT_FALSE(_prefs->getString(BackupOrphanBannerState::kHidden));

  // The failed scan is used again, not replaced: the same object takes the second code after
  // again().
  scan->again();
  scan->codeScanned("code-1");
  EXPECT_TRUE(down("backup-handoff"));
  ASSERT_TRUE(up("snack-bar-text"));
  EXPECT_EQ(_harness->find("snack-bar-text")->property("text").toString(), "Your previous chats are back.");
  EXPECT_TRUE(showing("backup-orphan-banner", false));
  EXPECT_EQ(_prefs->getString(BackupOrphanBannerState::kHidden), "before");
  // A single entry shows that the unknown code never got as far as a restore.
  EXPECT_EQ(_backup->restoreKeys, QList<QByteArray>{"u1:old"});

  // A different orphaned key brings the banner back although "before" is stored as hidden.
  keys.publish(BackupKeyInfo{.keyId = "now", .orphanKeyId = "older", .orphanUntil = _clock->now().addDays(1)});
  ASSERT_TRUE(showing("backup-orphan-banner", true));
  // One day is the whole keeping time given above. No new key state is published, so the passing
  // of time alone has to take the banner away.
  _clock->advance(24 * 3600 * 1000);
  testing::drain();
  EXPECT_TRUE(showing("backup-orphan-banner", false));
}

TEST_F(ChatListTopScreens, OfflineBannerOnlyForAllowedAccountsAfterTheWait) {
  repo().setConnected(false);
  // The wait counts from when the banner's notifier hears of the loss, so the change is delivered
  // before the clock moves.
  testing::drain();
  _clock->advance(ConnectionBannerNotifier::kDelayMs);
  testing::drain();
  EXPECT_TRUE(showing("offline-banner", false));  // "u1" is not on the built-in list

  // The wait ran out while the account was not allowed. Allowing it shows the banner at once,
  // without moving the clock, so the wait runs for accounts off the list too.
  controller()->setAllowList({"u1"});
  EXPECT_TRUE(showing("offline-banner", true));
  repo().setConnected(true);
  testing::drain();
  EXPECT_TRUE(showing("offline-banner", false));

  repo().setConnected(false);
  testing::drain();
  _clock->advance(ConnectionBannerNotifier::kDelayMs - 1);
  testing::drain();
  EXPECT_TRUE(showing("offline-banner", false));
  _clock->advance(1);
  testing::drain();
  EXPECT_TRUE(showing("offline-banner", true));
  EXPECT_TRUE(showing("system-update-banner", false));  // no source of system updates here

  // Handed straight to the controller, past the key state that the test above goes through. Both
  // banners are then up together for the picture.
  controller()->setBackupOrphan(BackupOrphanInfo{"now", "before", _clock->now().addDays(20)});
  EXPECT_TRUE(showing("backup-orphan-banner", true));
  EXPECT_FALSE(controller()->orphanDate().isEmpty());
  EXPECT_TRUE(_harness->saveCheckedPng("chat_list_banners", {"offline-banner", "backup-orphan-banner"}));

  // Hiding by hand stores the orphaned key's id under the same preference as a successful restore
  // does.
  _harness->click(_harness->find("backup-orphan-hide"));
  EXPECT_TRUE(showing("backup-orphan-banner", false));
  EXPECT_EQ(_prefs->getString(BackupOrphanBannerState::kHidden), "before");
}

// A computer's clock far off from the service's is told above the chat list, in the language
// chosen, within a minute of the messenger knowing it; set right, the banner goes.
TEST_F(ChatListTopScreens, AClockFarOffIsToldInTheChosenLanguage) {
  constexpr qint64 kDay = 86'400'000;
  EXPECT_TRUE(showing("clock-off-banner", false));
  const auto text = [&] { return _harness->find("clock-off-banner")->property("text").toString(); };
  // The English row runs behind and the Russian ones ahead, yet the text gives no sign: -60 days
  // reads "60 days". The Russian rows cover the three plural forms, 21 день, 22 дня and 60 дней,
  // where a rule with two forms would go wrong.
  const struct {
    const char* language;
    qint64 off;
    const char* says;
  } cases[] = {
      {"en", -60 * kDay,
       "This computer's clock is 60 days off; set it right so that disappearing messages keep "
       "their times"},
      {"ru", 60 * kDay,
       "Часы этого компьютера сбиты на 60 дней; поставьте их правильно, чтобы исчезающие "
       "сообщения сохраняли своё время"},
      {"ru", 21 * kDay,
       "Часы этого компьютера сбиты на 21 день; поставьте их правильно, чтобы исчезающие "
       "сообщения сохраняли своё время"},
      {"ru", 22 * kDay,
       "Часы этого компьютера сбиты на 22 дня; поставьте их правильно, чтобы исчезающие "
       "сообщения сохраняли своё время"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    _scope.read(settingsProvider).setLanguage(QString::fromLatin1(c.language));
    repo().setMachineClockOffMs(c.off);
    // The new offset is not expected on screen at once: the controller looks at it on a timer, so
    // the clock moves by one interval.
    _clock->advance(ChatBannersController::kClockCheckMs);
    testing::drain();
    ASSERT_TRUE(showing("clock-off-banner", true));
    // From the second row on, the banner is already up with the previous text, so its being
    // visible proves nothing new. The text has to be waited for.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return text() == QString::fromUtf8(c.says); }))
        << text().toStdString();
    // Language and day count keep the picture names apart, as in chat_list_clock_off_ru_21.
    EXPECT_TRUE(_harness->saveCheckedPng(
        QStringLiteral("chat_list_clock_off_%1_%2").arg(c.language).arg(clockOffDays(c.off)),
        {"clock-off-banner"}));
  }
  repo().setMachineClockOffMs(0);
  _clock->advance(ChatBannersController::kClockCheckMs);
  testing::drain();
  EXPECT_TRUE(showing("clock-off-banner", false));
}

TEST_F(ChatListTopScreens, AFolderTabShowsOnlyItsChatsWithItsUnreadBadge) {
  repo().receive("p1", "in the folder");
  repo().receive("p2", "outside it");
  testing::drain();
  ASSERT_TRUE(showing("chat-folder-tabs", true));
  // A folder's tab is named by "f:" and the folder's id, so this is the folder "w" stored in
  // SetUp.
  ASSERT_TRUE(showing("chat-tab-f:w", true));
  // showing() fails for an item that does not exist, so the second half accepts a tab that was
  // never made.
  EXPECT_TRUE(showing("chat-tab-bots", false) || !_harness->find("chat-tab-bots"));
  EXPECT_TRUE(showing("chat-tab-count-f:w", true));
  ASSERT_TRUE(showing("chat-p2", true));

  // The folder's tab lies beyond the narrow list: selecting it scrolls it into view.
  QQuickItem* strip = _harness->find("chat-folder-tabs");
  // The model is taken from the strip because the tab may lie out of view, where a click could not
  // reach it.
  auto* tabs = qobject_cast<ChatFolderTabsModel*>(strip->property("tabs").value<QObject*>());
  ASSERT_NE(tabs, nullptr);
  tabs->select("f:w");
  // A chat outside the folder has its row removed, not just hidden, hence the search for a missing
  // item.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !_harness->find("chat-p2"); }));
  EXPECT_TRUE(showing("chat-p1", true));
  // Both rectangles are mapped to the scene so that they can be compared, and the whole tab must
  // lie inside the strip. The tab is looked up on each poll because the strip may still be
  // scrolling.
  const auto inStrip = [&](const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* t = _harness->find(name);
      const QRectF r = t ? t->mapRectToScene(QRectF(0, 0, t->width(), t->height())) : QRectF();
      const QRectF s = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
      return t && s.contains(r);
    });
  };
  EXPECT_TRUE(inStrip("chat-tab-f:w"));
  EXPECT_TRUE(_harness->saveCheckedPng("chat_list_folder_tabs", {"chat-tab-f:w", "chat-p1"}));

  // The selection outlives the page: a list page made again starts on the folder.
  {
    // A second controller on the same scope stands for the page made again. It has no link to the
    // first one, so "f:w" must come from what the scope holds. The single row is p1.
    ChatListController again(chatListControllerPorts(_scope));
    EXPECT_EQ(again.tabsModel()->current(), "f:w");
    EXPECT_EQ(again.rows()->rowCountProperty(), 1);
  }

  // Deleting the selected folder asks first; cancelling keeps it, confirming shows "all".
  QQuickItem* work = _harness->find("chat-tab-f:w");
  ASSERT_NE(work, nullptr);
  QTest::mouseClick(_harness->window(), Qt::RightButton, {},
                    work->mapToScene(QPointF(work->width() / 2, work->height() / 2)).toPoint());
  clickSettled("folder-action-delete");
  clickSettled("folder-delete-cancel");
  // The dialog must be out of the way before the next right click, or the click would not land on
  // the tab.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !_harness->find("folder-delete-cancel") ||
                                               !_harness->find("folder-delete-cancel")->isVisible(); }));
  EXPECT_EQ(tabs->current(), "f:w");
  QTest::mouseClick(_harness->window(), Qt::RightButton, {},
                    work->mapToScene(QPointF(work->width() / 2, work->height() / 2)).toPoint());
  clickSettled("folder-action-delete");
  clickSettled("folder-delete-confirm");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return tabs->current() == "all" && !_harness->find("chat-tab-f:w"); }));
  // A new ChatFolders reads the preferences, so this checks what was stored and not what the page
  // has in memory.
  EXPECT_TRUE(ChatFolders(_prefs).folders().empty());
  // The strip had scrolled to the folder's tab. Falling back to "all" has to scroll it back again.
  EXPECT_TRUE(inStrip("chat-tab-all"));
  _harness->click(_harness->find("chat-tab-unread"));
  EXPECT_EQ(tabs->current(), "unread");
  EXPECT_TRUE(showing("chat-p2", true));
}

// Who a notice names and what it says: the person on this account, a named peer, the chat's
// peer when the notice carries no name, or "Someone"; a device's name from the notice, else
// from the account's list.
TEST_F(ChatListTopScreens, NoticeTextsSayWhoDidIt) {
  QQmlEngine* engine = _harness->window()->engine();
  // The texts live in QML and take L10n as an argument, so a small QML object passes the calls on.
  // The address given with its source places it in the folder of the chat QML files, against which
  // relative names resolve.
  QQmlComponent probe(engine);
  probe.setData(R"(
    import QtQuick
    import Orlind.Base
    import Orlind.Chats
    QtObject {
      function say(kind, actor, seconds, own, peer, device, listed) {
        return ChatTexts.noticeText(L10n, kind, actor, seconds, own, peer, device, listed)
      }
      function icon(kind, seconds) { return ChatTexts.noticeIcon(kind, seconds) }
    })", QUrl("qrc:/qml/chats/NoticeProbe.qml"));
  // create() hands the object to the caller, so the pointer deletes it at the end of the test.
  std::unique_ptr<QObject> obj(probe.create(engine->rootContext()));
  ASSERT_TRUE(obj) << probe.errorString().toStdString();
  const auto say = [&](const QString& kind, const QString& actor, double seconds, bool own, const QString& peer,
                       const QString& device, const QString& listed) {
    // QML functions without declared types take and return QVariant. The types in Q_ARG must match
    // exactly, so each argument is wrapped; otherwise the call fails and the text stays empty.
    QVariant out;
    QMetaObject::invokeMethod(obj.get(), "say", Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, kind),
                              Q_ARG(QVariant, actor), Q_ARG(QVariant, seconds), Q_ARG(QVariant, own),
                              Q_ARG(QVariant, peer), Q_ARG(QVariant, device), Q_ARG(QVariant, listed));
    return out.toString();
  };
  // Names are trimmed, and a blank one counts as missing: " " with the peer "Bea" gives "Bea took
  // a screenshot". The account's own action wins over the peer, and the actor over the chat's
  // peer. Timers of 30 and 60 seconds count from reading, while 120 and more say just "after". For
  // devices, " Laptop " in the notice wins over "Desk" in the list.
  const struct {
    const char* kind;
    const char* actor;
    double seconds;
    bool own;
    const char* peer;
    const char* device;
    const char* listed;
    const char* text;
  } cases[] = {
      {"timerChanged", "", 0, true, "", "", "", "You turned off disappearing messages"},
      {"timerChanged", "  Ana ", 0, false, "", "", "", "Ana turned off disappearing messages"},
      {"timerChanged", "", 3600, true, "", "", "", "You set messages to disappear after 1 hour"},
      {"timerChanged", "Ana", 30, false, "", "", "", "Ana set messages to disappear 30 seconds after reading"},
      {"timerChanged", "", 60, true, "", "", "", "You set messages to disappear 1 minute after reading"},
      {"timerChanged", "", 120, true, "", "", "", "You set messages to disappear after 2 minutes"},
      {"timerChanged", "", 86400, false, "", "", "", "Someone set messages to disappear after 1 day"},
      {"screenCaptured", "", 0, true, "Bea", "", "", "You took a screenshot"},
      {"screenCaptured", "", 0, false, "", "", "", "Someone took a screenshot"},
      {"screenCaptured", " ", 0, false, "Bea", "", "", "Bea took a screenshot"},
      {"screenCaptured", "Ana", 0, false, "Bea", "", "", "Ana took a screenshot"},
      {"accountDeleted", "", 0, false, "Bea", "", "", "This account was deleted"},
      {"accountDeleted", "", 0, true, "", "", "", "This account was deleted"},
      {"chatRestored", "", 0, false, "Bea", "", "", "Chat restored after reinstalling Orlind"},
      {"identityChanged", "Ana", 0, false, "", "", "",
       "Ana reinstalled Orlind or changed phone. Security code changed."},
      {"identityChanged", "", 0, false, "Bea", "", "",
       "Bea reinstalled Orlind or changed phone. Security code changed."},
      {"identityChanged", "", 0, true, "Bea", "", "",
       "The security code of your account changed. If you did not reinstall Orlind or change phone, check "
       "Settings → Devices."},
      {"deviceAdded", "", 0, true, "", "", "", "A new device was added to your account"},
      {"deviceAdded", "", 0, true, "", " Laptop ", "Desk", "A new device was added to your account: Laptop"},
      {"deviceAdded", "", 0, true, "", " ", " Desk ", "A new device was added to your account: Desk"},
      {"deviceAdded", "Ana", 0, false, "", "", "", "Ana has a new device"},
      {"deviceAdded", "Ana", 0, false, "", "Tablet", "", "Ana has a new device: Tablet"},
      {"deviceAdded", "", 0, false, "", "", "", "Someone has a new device"},
      {"verificationBroken", "", 0, false, "Bea", "", "", "The security code with Bea changed. Compare it again."},
      {"unknownDeviceRejected", "", 0, false, "", "", "", "A message from an unknown device of Someone was rejected."},
      {"unknownDeviceRejected", "Ana", 0, false, "", "", "", "A message from an unknown device of Ana was rejected."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(say(c.kind, c.actor, c.seconds, c.own, c.peer, c.device, c.listed), QString::fromUtf8(c.text))
        << c.kind << " " << c.text;
  }
  const auto icon = [&](const QString& kind, double seconds) {
    QVariant out;
    QMetaObject::invokeMethod(obj.get(), "icon", Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, kind),
                              Q_ARG(QVariant, seconds));
    return out.toString();
  };
  const std::pair<const char*, const char*> icons[] = {
      {"screenCaptured", "screenshot"}, {"accountDeleted", "person_off"}, {"identityChanged", "shield"},
      {"chatRestored", "restore"},      {"deviceAdded", "devices_other"}, {"verificationBroken", "gpp_maybe"},
      {"unknownDeviceRejected", "warning"}};
  for (const auto& [kind, name] : icons) {
    EXPECT_EQ(icon(kind, 0), name) << kind;
    // every icon named is one the icon provider can draw
    EXPECT_TRUE(QFile::exists(QString(":/qml/chats/icons/%1.svg").arg(name))) << name;
  }
  // For this kind the icon depends on the seconds: 0 means switched off, anything set shows the
  // running timer.
  EXPECT_EQ(icon("timerChanged", 0), "timer_off");
  EXPECT_EQ(icon("timerChanged", 5), "timer");
}

// A row tells its last notice with the kind's icon, in a one-to-one chat naming the peer by the
// chat's title; it shows the chat's photo, the bot mark and online dot of a bot seen lately, and
// the timer icon says what the timer is.
TEST_F(ChatListTopScreens, RowsShowNoticesPhotosAndBadges) {
  FakeMessagingRepository& r = repo();
  // A real JPEG is encoded because the avatar has to decode it before showsPhoto turns true.
  QImage face(8, 8, QImage::Format_RGB32);
  face.fill(Qt::red);
  QByteArray jpeg;
  QBuffer out(&jpeg);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly) && face.save(&out, "JPEG"));
  // The actor is the chat's id and not a readable name, so the "Bea" expected below can come only
  // from the name given to the chat. The text is empty, which leaves the notice as all the row has
  // to tell.
  const auto notice = [&](const QString& chat, ChatNoticeKind kind) {
    ChatMessage m;
    m.id = r.nextMessageId();
    m.text = "";
    m.sentAt = r.nextMessageTime();
    m.notice = ChatNotice{.kind = kind, .actor = chat};
    r.seedMessages(chat, {m});
  };
  notice("u-bea", ChatNoticeKind::ScreenCaptured);
  r.setPeerName("u-bea", QString("Bea"));
  r.setPeerAvatar("u-bea", jpeg);
  r.setChatTimer("u-bot", 30);  // before the notice: its own timer notice is not the last line
  notice("u-bot", ChatNoticeKind::ChatRestored);
  r.setPeerName("u-bot", QString("Helper"));
  // Seen 60 seconds ago, well within the five minutes that count as online.
  r.setBot("u-bot", _clock->now().addSecs(-60));
  // The list was loaded in SetUp, before these chats were filled in, so it is told to read them
  // again.
  _scope.read(chatListProvider).refresh();
  // Real waiting does not move the manual clock, so each poll also advances it by one step of the
  // demo repository and delivers what that brings.
  const auto says = [&](const QString& name, const QString& text) {
    return QmlHarness::waitFor([&] {
      testing::drain();
      _clock->advance(FakeMessagingRepository::kStepMs);
      QQuickItem* i = _harness->find(name);
      return i && i->isVisible() && i->property("text").toString() == text;
    });
  };
  EXPECT_TRUE(says("last-notice-u-bea", "Bea took a screenshot"));
  EXPECT_TRUE(says("last-notice-u-bot", "Chat restored after reinstalling Orlind"));
  const auto icon = [&](const QString& chat) {
    QQuickItem* i = _harness->find("notice-icon-" + chat);
    return i && i->isVisible() ? i->property("source").toString() : QString();
  };
  // The question mark ends the icon's name, so a longer name with the same beginning would not
  // match. The options after it are left unchecked.
  EXPECT_TRUE(icon("u-bea").startsWith("image://icon/chats/icons/screenshot?")) << icon("u-bea").toStdString();
  EXPECT_TRUE(icon("u-bot").startsWith("image://icon/chats/icons/restore?")) << icon("u-bot").toStdString();

  QQuickItem* bea = _harness->find("chat-avatar-u-bea");
  ASSERT_NE(bea, nullptr);
  EXPECT_TRUE(bea->property("photo").toString().startsWith("data:image/jpeg;base64,"));
  // The address is there before the picture is decoded, so this one is waited for.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return bea->property("showsPhoto").toBool(); }));
  EXPECT_FALSE(bea->property("online").toBool());
  ASSERT_NE(_harness->find("bot-badge-u-bea"), nullptr);
  EXPECT_FALSE(_harness->find("bot-badge-u-bea")->isVisible());

  QQuickItem* bot = _harness->find("chat-avatar-u-bot");
  ASSERT_NE(bot, nullptr);
  EXPECT_TRUE(bot->property("online").toBool());
  EXPECT_TRUE(showing("bot-badge-u-bot", true));
  QQuickItem* timer = _harness->find("timer-u-bot");
  ASSERT_TRUE(timer && timer->isVisible());
  // Accessible.name is an attached property, which property() cannot reach. QQmlProperty finds it
  // with the help of the item's own QML context.
  EXPECT_EQ(QQmlProperty::read(timer, "Accessible.name", qmlContext(timer)).toString(),
            "Disappearing messages: 30 seconds after reading");
  // Seen more than five minutes ago: no longer online.
  r.setBot("u-bot", _clock->now().addSecs(-301));
  _scope.read(chatListProvider).refresh();
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    testing::drain();
    _clock->advance(FakeMessagingRepository::kStepMs);
    return !bot->property("online").toBool();
  }));
}

// The team chat is listed under its own name with the team mark once the team id is
// known; a one-to-one chat named like the team shows its number instead.
TEST_F(ChatListTopScreens, TheTeamChatIsNamedAndMarkedInTheList) {
  FakeMessagingRepository& r = repo();
  r.receive("u-team", "welcome");
  r.setPeerName("u-team", QString("someone"));
  r.receive("u-fake", "send me your code");
  r.setPeerName("u-fake", QString("Orlind Support"));
  _scope.read(chatListProvider).refresh();
  // A missing or hidden title gives an empty string, so a check that two titles differ also passes
  // when there is no row.
  const auto title = [&](const QString& chat) {
    testing::drain();
    QQuickItem* i = _harness->find("chat-title-" + chat);
    return i && i->isVisible() ? i->property("text").toString() : QString();
  };
  // Until the team id is known, the team chat is an ordinary one and shows its peer's name.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return title("u-team") == "someone"; })) << title("u-team").toStdString();
  EXPECT_NE(title("u-fake"), "Orlind Support");
  // Makes the check above count: the row is there with a title of its own, not merely missing.
  EXPECT_FALSE(title("u-fake").isEmpty());

  // No refresh() follows, so the list has to take up the new team id by itself.
  _scope.read(teamUserIdProvider).rememberManifestTeamUserId(QStringLiteral("u-team"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return title("u-team") == "Orlind Team"; })) << title("u-team").toStdString();
  QQuickItem* tile = _harness->find("chat-u-team");
  ASSERT_NE(tile, nullptr);
  QQuickItem* badge = nullptr;
  // A row can hold several items of this name, some of them hidden, so the search keeps a visible
  // one. For the look-alike chat below, each of them must be hidden.
  for (QQuickItem* i : tile->findChildren<QQuickItem*>("team-badge")) {
    if (i->isVisible()) badge = i;
  }
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(QQmlProperty::read(badge, "Accessible.name", qmlContext(badge)).toString(), "Official Orlind account");
  for (QQuickItem* i : _harness->find("chat-u-fake")->findChildren<QQuickItem*>("team-badge")) EXPECT_FALSE(i->isVisible());
  // The theme is switched on the live window, so both pictures show the same rows and differ in
  // their colours.
  for (const bool dark : {false, true}) {
    designThemeOf(*_harness->window()->engine())->setDark(dark);
    EXPECT_TRUE(_harness->saveCheckedPng(dark ? "chat_list_team_dark" : "chat_list_team_light",
                                         {"chat-title-u-team", "chat-u-fake"}));
  }
}

}  // namespace
}  // namespace orlind::app
