// The settings hub on the real core and the test service, on this desktop, which makes no
// backups: the account's backup, made by another of its devices, shows no backup row here,
// and nothing here runs a backup pass or makes a backup key of its own.

#include <gtest/gtest.h>

#include <QObject>
#include <QQuickItem>

#include "app_instance.h"
#include "data/backup/backup_controller.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/router.h"
#include "features/settings/backup_tile.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using namespace std::chrono_literals;

const QString kPhone = QStringLiteral("+15550007901");

class SettingsBackupEndToEnd : public testing::AppsTest {
 protected:
  SettingsBackupEndToEnd() : AppsTest({}, {kPhone}) {}
};

// One backup run of the account under a new key, through the core as another device of the
// account makes one.
bool backUpOnce(testing::AppInstance& app) {
  const auto opening = app.session().messengerOpening();
  if (!opening) return false;
  QObject context;
  std::optional<bool> done;
  const QString user = app.account().userId;
  opening->then(&context, [&](const MessengerOpening::Result& r) {
    if (!r || !*r) return void(done = false);
    const auto key = bridge::backup::backupNewKey(user);
    if (!key) return void(done = false);
    bridge::backup::backupUpload(**r, *key).then(&context, [&](const auto& s) {
      EXPECT_TRUE(s.has_value()) << (s ? std::string() : bridge::errorText(s.error()).toStdString());
      done = s.has_value() && s->lastUploadMs > 0;
    });
  });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return done.has_value(); }, 60s));
  return done.value_or(false);
}

TEST_F(SettingsBackupEndToEnd, ThisDesktopShowsNoBackupRowAndMakesNoKeyOfItsOwn) {
  testing::AppInstance app(_service.value("http"), false);
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(app.registerThroughWelcome(kPhone, [&] { return codeOf(kPhone); }));
  // The account has a backup, made as another device of it makes one.
  ASSERT_TRUE(backUpOnce(app));
  app.go("/settings");
  ASSERT_TRUE(app.at("/settings"));
  ASSERT_TRUE(app.shows("settings-handle"));
  EXPECT_FALSE(app.visible("settings-backup-tile"));
  EXPECT_FALSE(app.visible("settings-backup"));

  // No engine, no key state published, and no key made here. The schedule still runs, for
  // the check of a history offer the service holds, which goes through the restore engine.
  BackupController& backup = app.scope().read(backupControllerProvider);
  EXPECT_FALSE(backup.available());
  EXPECT_FALSE(backup.view().has_value());
  EXPECT_TRUE(app.scope().read(backupSchedulerProvider).running());
  EXPECT_FALSE(app.scope().read(backupKeyInfoProvider).value().has_value());
  bool passed = false;
  backup.tick(true, false, [&] { passed = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return passed; }, 60s));
  std::optional<std::optional<QByteArray>> key;
  app.scope().read(backupKeyStoreProvider).store().read([&](std::optional<QByteArray> k) { key = k; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return key.has_value(); }, 60s));
  EXPECT_FALSE(key->has_value()) << "a key of this desktop";
  EXPECT_FALSE(backup.view().has_value());
}
#endif

}  // namespace
}  // namespace orlind::app
