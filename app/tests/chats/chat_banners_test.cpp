#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/shared_preferences.h"
#include "features/chats/chat_banners.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using Life = ConnectionBannerNotifier::Lifecycle;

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
  n.setLifecycle(Life::inactive);
  EXPECT_FALSE(n.waiting());
  clock->advance(60000);
  EXPECT_FALSE(n.shown());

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
    EXPECT_EQ(clock->pending(), 1u);
  }
  EXPECT_EQ(clock->pending(), 0u);
  clock->advance(10000);  // would touch the destroyed notifier if it had been left
}

TEST(ConnectionBanner, OnlyAccountsOfTheAllowList) {
  const QStringList allowed = connectionBannerAllowList();
  ASSERT_FALSE(allowed.isEmpty());
  EXPECT_TRUE(connectionBannerAllowed(allowed.first()));
  for (const QString& other : {QString(), QString("someone-else"), allowed.first() + "x", QString(" ")})
    EXPECT_FALSE(connectionBannerAllowed(other)) << other.toStdString();
}

TEST(SystemUpdateBanner, LaterHidesForSixtyDaysAcrossRestartsAndBadStoredValuesHideNothing) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::signedInProfile(dir);
  auto clock = std::make_shared<ManualSimulationClock>();
  const qint64 start = clock->now().toMSecsSinceEpoch();
  {
    SystemUpdateBannerState s(prefs, clock);
    EXPECT_FALSE(s.hiddenNow());
    s.later();
    EXPECT_EQ(s.evaluate(), SystemUpdateKind::none);
  }
  EXPECT_EQ(prefs->getInt(SystemUpdateBannerState::kHiddenUntil), start + 5'184'000'000LL);
  SystemUpdateBannerState reread(prefs, clock);
  clock->setNow(QDateTime::fromMSecsSinceEpoch(start + SystemUpdateBannerState::kLaterMs - 1));
  EXPECT_TRUE(reread.hiddenNow());
  clock->advance(1);
  EXPECT_FALSE(reread.hiddenNow());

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
  const BackupOrphanInfo orphan{"current", "old-1", now.addDays(3)};
  BackupOrphanBannerState s(prefs);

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
  EXPECT_FALSE(s.shown(orphan, now));
  EXPECT_EQ(prefs->getString(BackupOrphanBannerState::kHidden), "old-1");
  const BackupOrphanInfo later{"current", "old-2", now.addDays(5)};
  EXPECT_TRUE(BackupOrphanBannerState(prefs).shown(later, now));
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
