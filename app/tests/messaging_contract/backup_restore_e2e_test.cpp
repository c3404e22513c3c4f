// Backup and restore end to end on the real core and the test service, in three app
// instances (this program run again as children, app_instance.h). This desktop makes no
// backups; the account's two instances here stand for devices that do (the account's
// phones), with the core's backup engine put in place of none: the first writes to a peer
// and backs its chats up; a fresh profile of the same account, with this desktop's own parts
// (no backup engine), registers, finds the backup made under the first one's key on its
// restore page, and takes that key from the code that the first one's give page shows, read
// from a picture of the page by an outside QR reader and typed into the paste field; its chat
// list then shows the restored chat, which opens on the restored message.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQuickItem>

#include "app_instance.h"
#include "data/backup/backup_controller.h"
#include "harness/qr_read.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr char kPeerVariable[] = "ORLIND_E2E_BACKUP_PEER";
constexpr char kNewVariable[] = "ORLIND_E2E_BACKUP_NEW";
const QString kMine = QStringLiteral("+15550007911");
const QString kTheirs = QStringLiteral("+15550007912");
const QString kHello = QStringLiteral("Hello before the new computer");

// A device that makes backups: the core's engine where this desktop has none.
void makesBackups(testing::AppInstance& app) {
  app.prepareScope = [](ProviderScope& s) {
    s.overrideWith<BackupEngineHolder>(backupEngineProvider, coreBackupEngine);
  };
}

// The peer the first computer writes to; it ends when the parent does.
TEST(BackupRestoreEndToEndPeerApp, IsWrittenTo) {
  if (qEnvironmentVariableIsEmpty(kPeerVariable)) GTEST_SKIP() << "run by BackupRestoreEndToEnd";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  testing::ChatApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_FALSE(testing::registerAsPeerApp(app, kTheirs).isEmpty());
  while (fromParent()) {
  }
}

// Whether a text item beside the bubble's outline, in the same message, shows `kHello`.
bool shownText(QQuickItem* outline) {
  if (!outline || !outline->parentItem()) return false;
  std::vector<QQuickItem*> open{outline->parentItem()};
  while (!open.empty()) {
    QQuickItem* item = open.back();
    open.pop_back();
    if (item->isVisible() && item->property("text").toString() == kHello) return true;
    for (QQuickItem* child : item->childItems()) open.push_back(child);
  }
  return false;
}

// The fresh profile of the first computer's account, as this desktop is built: registration
// leads to the restore page, which restores with the key handed over by code.
TEST(BackupRestoreEndToEndNewComputer, RestoresWithTheHandedOverKey) {
  if (qEnvironmentVariableIsEmpty(kNewVariable)) GTEST_SKIP() << "run by BackupRestoreEndToEnd";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  testing::ChatApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  // The first computer registers and backs up first.
  ASSERT_EQ(fromParent(), QString("go"));
  ASSERT_TRUE(app.at("/welcome"));
  ASSERT_NO_FATAL_FAILURE(app.click("welcome-continue"));
  ASSERT_NO_FATAL_FAILURE(app.click("start-register"));
  ASSERT_TRUE(app.at("/register/phone"));
  ASSERT_NO_FATAL_FAILURE(app.type("phone-field", kMine));
  ASSERT_NO_FATAL_FAILURE(app.click("phone-submit"));
  ASSERT_TRUE(app.at("/register/code")) << app.where().toStdString();
  tellParent("code? " + kMine);
  const auto code = fromParent();
  ASSERT_TRUE(code && code->startsWith("code ")) << code.value_or("none").toStdString();
  ASSERT_NO_FATAL_FAILURE(app.type("code-field", code->mid(5)));
  ASSERT_TRUE(app.at("/restore")) << app.where().toStdString();
  const Account me = app.account();
  tellParent("user " + me.userId + " " + QString::number(me.deviceId));

  // Nothing here opens the backup, which the server holds under another key: the choice.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.visible("backup-restore-scan"); }, 180s))
      << "the restore page's choice";
  EXPECT_TRUE(app.harness().saveCheckedPng("backup_restore_e2e_choose", {"backup-restore-scan"}));
  tellParent("choose");
  ASSERT_NO_FATAL_FAILURE(app.click("backup-restore-scan"));
  ASSERT_TRUE(app.shows("backup-handoff-paste-field"));
  const auto handed = fromParent();
  ASSERT_TRUE(handed && handed->startsWith("handoff ")) << handed.value_or("none").toStdString();
  const QStringList words = handed->split(' ');
  ASSERT_EQ(words.size(), 3);
  const QString peer = words[1];
  ASSERT_NO_FATAL_FAILURE(app.type("backup-handoff-paste-field", words[2]));
  ASSERT_NO_FATAL_FAILURE(app.click("backup-handoff-submit"));

  // The first computer set no name, so the restore brings none back and the profile is asked
  // for; it may wait.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.where() == "/profile-setup"; }, 180s))
      << app.where().toStdString();
  ASSERT_NO_FATAL_FAILURE(app.click("profile-skip"));
  ASSERT_TRUE(app.at("/permissions")) << app.where().toStdString();
  ASSERT_NO_FATAL_FAILURE(app.click("permissions-allow"));
  ASSERT_TRUE(app.at("/chats")) << app.where().toStdString();
  ASSERT_TRUE(app.shows("chat-" + peer)) << "the restored chat";
  EXPECT_TRUE(app.harness().saveCheckedPng("backup_restore_e2e_chats", {"chat-" + peer}));
  // The chat opens on the restored message: a restore that only made the row fails here.
  ASSERT_NO_FATAL_FAILURE(app.click("chat-" + peer));
  ASSERT_TRUE(app.shows("composer"));
  std::optional<MessagingResult<std::vector<ChatMessage>>> page;
  app.port(messagesPortProvider)->listMessages(peer, 10, std::nullopt, [&](auto r) { page = std::move(r); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return page.has_value(); }, 60s));
  ASSERT_TRUE(*page) << page->error().message.toStdString();
  QString restored;
  for (const ChatMessage& m : **page)
    if (m.text == kHello && m.outgoing) restored = m.id;
  ASSERT_FALSE(restored.isEmpty()) << "the message written before the new computer";
  ASSERT_TRUE(app.shows("bubble-" + restored));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shownText(app.harness().find("bubble-" + restored)); }))
      << "the bubble shows the message's text";
  EXPECT_TRUE(app.harness().saveCheckedPng("backup_restore_e2e_chat", {"bubble-" + restored}));
  tellParent("restored");
  while (fromParent()) {
  }
}

class BackupRestoreEndToEnd : public testing::AppsTest {
 protected:
  BackupRestoreEndToEnd()
      : AppsTest({{kPeerVariable, "BackupRestoreEndToEndPeerApp.*"},
                  {kNewVariable, "BackupRestoreEndToEndNewComputer.*"}},
                 {kMine, kTheirs}) {}
};

TEST_F(BackupRestoreEndToEnd, ANewComputerRestoresWithTheKeyTheFirstOneGives) {
  testing::ChatApp app(_service.value("http"));
  const auto peer = childRegisters(*_children[0], kTheirs);
  ASSERT_TRUE(peer) << "the peer did not register";
  makesBackups(app);
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  QElapsedTimer sinceCode;
  sinceCode.start();
  ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, kMine, {*peer}));
  ASSERT_NO_FATAL_FAILURE(app.openChat(peer->userId));
  ASSERT_NO_FATAL_FAILURE(app.send(kHello));
  ASSERT_FALSE(app.idOf(kHello, true).isEmpty());

  // The backup is on: a pass (as when the app is hidden) uploads the chats.
  BackupController& backup = app.scope().read(backupControllerProvider);
  ASSERT_TRUE(backup.available());
  bool passing = false;
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        if (!passing && !(backup.view() && backup.view()->lastUploadAt)) {
          passing = true;
          backup.tick(true, false, [&] { passing = false; });
        }
        return backup.view() && backup.view()->lastUploadAt.has_value();
      },
      180s))
      << "no backup was made";
  EXPECT_EQ(backup.view()->error, std::nullopt);
  app.go("/settings");
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        QQuickItem* row = app.harness().find("settings-backup");
        return row && row->isVisible() &&
               row->property("text").toString().startsWith("Backup: today ");
      },
      60s));
  app.harness().savePng("backup_restore_e2e_settings_row");

  // A fresh profile of this account, on the new computer.
  testing::ChildApp& fresh = *_children[1];
  // The service sends a number one code a minute: the new computer asks for its own after that.
  QmlHarness::waitFor([&] { return sinceCode.elapsed() > 62'000; }, 70s);
  fresh.send("go");
  const auto second = childRegisters(fresh, kMine);
  ASSERT_TRUE(second) << "the new computer did not register";
  EXPECT_EQ(second->userId, app.account().userId);
  ASSERT_EQ(fresh.next(300s), QString("choose"));

  app.go("/settings/give-chats");
  ASSERT_TRUE(app.shows("backup-give-qr"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        QQuickItem* qr = app.harness().find("backup-give-qr");
        return qr && qr->property("status").toInt() == 1;  // Image.Ready
      },
      60s));
  const QString shot = app.harness().savePng("backup_restore_e2e_give_page");
  const auto text = orlind::testing::readQr(shot);
  ASSERT_TRUE(text && !text->isEmpty()) << "no code read from " << shot.toStdString();
  fresh.send("handoff " + peer->userId + " " + *text);

  ASSERT_TRUE(QmlHarness::waitFor([&] { return app.visible("backup-give-done"); }, 180s))
      << "the new computer did not take the key";
  EXPECT_TRUE(app.harness().saveCheckedPng("backup_restore_e2e_given", {"backup-give-done"}));
  EXPECT_EQ(fresh.next(300s), QString("restored"));
  expectChildPassed(fresh, "the new computer's own checks");
  expectChildPassed(*_children[0], "the peer's own checks");
}
#endif

}  // namespace
}  // namespace orlind::app
