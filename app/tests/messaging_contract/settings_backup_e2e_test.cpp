// The settings hub's backup row on the real core and the test service: a new account has no
// backup yet; after a backup run of the account the row names today's time; the reset
// behind the row's question deletes the backup on the service and the next pass starts
// again under a new key of this device.

#include <gtest/gtest.h>

#include <QObject>
#include <QQuickItem>

#include "app_instance.h"
#include "core/router.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/backup/backup_controller.h"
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

// One backup run of the account under a new key, as the app's own backup would make it.
bool backUpOnce(testing::AppInstance& app) {
  auto* core = dynamic_cast<CoreMessagingRepository*>(&app.repo());
  if (!core) return false;
  QObject context;
  std::optional<bool> done;
  const QString user = app.account().userId;
  core->ready().then(&context, [&](const MessengerOpening::Result& r) {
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

TEST_F(SettingsBackupEndToEnd, TheRowShowsTheCoresBackupAndItsReset) {
  testing::AppInstance app(_service.value("http"), false);
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(app.registerThroughWelcome(kPhone, [&] { return codeOf(kPhone); }));
  app.go("/settings");
  ASSERT_TRUE(app.at("/settings"));
  auto title = [&] {
    QQuickItem* row = app.harness().find("settings-backup");
    return row && row->isVisible() ? row->property("text").toString() : QString();
  };
  auto press = [&](const QString& name) {
    ASSERT_TRUE(app.shows(name)) << name.toStdString();
    QMetaObject::invokeMethod(app.harness().find(name), "clicked");
  };
  ASSERT_TRUE(QmlHarness::waitFor([&] { return title() == "Backup: not yet"; }, 60s)) << title().toStdString();

  ASSERT_TRUE(backUpOnce(app));
  // The row reads the state again when it is opened.
  press("settings-backup");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return title().startsWith("Backup: today "); }, 60s))
      << title().toStdString();
  EXPECT_TRUE(title().endsWith(" · encrypted")) << title().toStdString();

  press("settings-backup-reset");
  press("settings-backup-reset-confirm");
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] {
        QQuickItem* t = app.harness().find("snack-bar-text");
        return t && t->isVisible() && t->property("text").toString() == "Backup reset";
      },
      60s));
  // The backup the test made is gone; the pass after the reset made this device's own key
  // (and, when the core said a backup was due, a new backup under it).
  BackupController& backup = app.scope().read(backupControllerProvider);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !backup.busy() && backup.view().has_value(); }, 60s));
  std::optional<std::optional<QByteArray>> key;
  app.scope().read(backupKeyStoreProvider).store().read([&](std::optional<QByteArray> k) { key = k; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return key.has_value(); }, 60s));
  ASSERT_TRUE(key->has_value()) << "no key after the reset";
  EXPECT_TRUE(app.scope().read(backupCodecProvider).codec().keyMatches(**key, app.account().userId));
  if (backup.view()->lastUploadAt) {
    EXPECT_TRUE(title().startsWith("Backup: today ")) << title().toStdString();
  } else {
    EXPECT_EQ(title(), "Backup: not yet");
  }
}
#endif

}  // namespace
}  // namespace orlind::app
