// The update screens in their states, light and dark: the chat list's banner, the
// update dialog, the settings' check row, and the host that blocks the app on a hard
// demand. The releases are signed with a key made here; a package is "downloaded" from
// a source that accepts and then says nothing, or found verified in the update folder.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QQuickItem>
#include <QTcpServer>

#include "demo/fake_messaging_repository.h"
#include "harness/demo_scope.h"
#include "harness/session_scope.h"
#include "data/messaging/messaging_event.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "main.h"
#include "services/screen_fixture.h"
#include "services/signed_release.h"
#include "updates/update_screens.h"
#include "updates/update_service.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

// Feeds the update widgets from a notifier built by the test and changes its state under them.
// open() loads the scene, clears what is stored about updates, builds the notifier, a session over
// a fake repository and the demand watcher, and attaches them to the models in the scene. A test
// then moves the phase by clicks or direct calls, and raises a demand by emitting an event on the
// repository. The key, the package and the listening server last for the whole test, so releases
// signed for either look fit the notifier of that look. The host test at the end does without the
// fixture and loads the app's root view over a scope of its own.
class UpdateScreensTest : public ScreenFixture {
 protected:
  // The server has to listen before the first release(), which writes its port into the package's
  // address.
  void SetUp() override { ASSERT_TRUE(silent.listen(QHostAddress::LocalHost)); }

  // A release of build 81 whose package is `package`, with English and Russian notes.
  QString release(qint64 minSupported = 0) {
    // Hash and size come from the very bytes placePackage() writes, so that file passes the
    // downloader's check.
    const QByteArray sha = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
    return keys.sign(QByteArray("{\"kind\":\"orlind-android-apk\",\"version\":\"0.3.1\",\"build\":81,"
                                "\"url\":\"https://127.0.0.1:") +
                     QByteArray::number(silent.serverPort()) + "/download/o.apk\",\"sha256\":\"" + sha +
                     "\",\"size\":" + QByteArray::number(package.size()) +
                     ",\"min_supported\":" + QByteArray::number(minSupported) +
                     ",\"notes_en\":\"Faster start.\",\"notes_ru\":\"Быстрее старт.\"}");
  }
  // Opens `body` and gives its update model a notifier that can update itself.
  void open(const QString& body, bool dark, int height, const std::optional<QString>& stored) {
    // The body follows the Rectangle as its sibling and is drawn over it, so a lone widget is
    // pictured on the theme's surface colour.
    openQml(QStringLiteral("import Orlind.Design\nimport Orlind.Update as U"),
            QStringLiteral("Rectangle { anchors.fill: parent; color: Theme.scheme.surface }\n    ") + body, dark, height);
    // Each look starts afresh: no dismissal, no package from the look before.
    for (const char* key : {"update_manifest", "update_dismissed_build", "update_dismissed_at"}) prefs->remove(key);
    // The dialog test ends its light pass with a good package in this folder. Left there, it would
    // make the first download of the dark pass succeed at once, and the failed state would never
    // come.
    QDir(dir.path() + "/updates").removeRecursively();
    // Written before the notifier is built, so the release is already known when open() returns;
    // without a value the notifier starts with none.
    if (stored) prefs->setString("update_manifest", *stored);
    AppUpdateNotifier::Parts p;
    p.prefs = prefs;
    p.key = keys.key();
    p.running = {"0.2.40", 80};
    p.supported = true;
    // The silent source costs one pass of 600 ms before the phase turns to failed, far below the
    // 20 seconds waitPhase() allows.
    p.downloader = std::make_shared<ApkDownloader>(newModelTransport,
                                                   DownloadTimings{.request = 600ms, .passes = 1, .pause = 1ms});
    p.folder = dir.path() + "/updates";
    notifier = std::make_unique<AppUpdateNotifier>(std::move(p));
    repositories = std::make_unique<MessagingRepositoryHolder>([] { return std::make_unique<FakeMessagingRepository>(); });
    ports = std::make_unique<orlind::testing::SessionScope>(*repositories);
    demand = std::make_unique<ServerUpdateDemandNotifier>(ports->session(), *notifier);
    // Until this call a model follows the app's own update service, which supports no update on
    // this desktop and would keep the widgets hidden.
    for (AppUpdateModel* m : harness->root()->findChildren<AppUpdateModel*>()) m->attach(notifier.get(), demand.get(), nullptr);
  }
  // The dialog is held as a plain QObject, so its open() is invoked by name. The close button is
  // waited for, since opening may take some turns of the event loop.
  void openDialog() {
    QObject* dialog = harness->root()->findChild<QObject*>("update-dialog");
    ASSERT_NE(dialog, nullptr);
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("update-close"); }));
  }
  // The scene goes first, because its models point at the notifier and the demand. The rest
  // follows in the reverse order of construction, so each object goes before those it was built
  // from.
  void TearDown() override {
    closeScreen();
    demand.reset();
    ports.reset();
    repositories.reset();
    notifier.reset();
  }
  // Puts the verified package where the downloader finds it.
  void placePackage() {
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/updates"));
    // The name is put together from the version 0.3.1 and the build 81 in release(); if either
    // changes there, it has to change here too, or the downloader will not find the file.
    QFile f(dir.path() + "/updates/orlind-0.3.1-81.apk");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(package);
  }
  void waitPhase(UpdatePhase p) {
    ASSERT_TRUE(QmlHarness::waitFor([&] { return notifier->state().phase == p; }, 20s));
  }
  static QString look(bool dark) { return dark ? "dark" : "light"; }

  orlind::app::testing::SignedReleases keys;
  QByteArray package = QByteArray(300'000, 'p');
  QTcpServer silent;
  std::unique_ptr<AppUpdateNotifier> notifier;
  std::unique_ptr<MessagingRepositoryHolder> repositories;
  std::unique_ptr<orlind::testing::SessionScope> ports;
  std::unique_ptr<ServerUpdateDemandNotifier> demand;
};

// 8 + 404 + 8 fills the window's width of 420 with an equal margin on both sides.
const QString kBanner = QStringLiteral("U.UpdateBanner { x: 8; y: 8; width: 404 }");

TEST_F(UpdateScreensTest, TheBannerAnnouncesDownloadsFailsAndIsDismissedForItsBuild) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(look(dark).toStdString());
    open(kBanner, dark, 120, release());
    EXPECT_TRUE(shown("update-banner-open"));
    EXPECT_TRUE(shown("update-banner-later"));
    EXPECT_FALSE(shown("update-banner-progress"));
    EXPECT_TRUE(harness->saveCheckedPng("update-banner-" + look(dark), {"update-banner-open"}));

    // The checks below run without a wait, so both the phase and the banner have to change within
    // this call.
    notifier->download();
    EXPECT_TRUE(shown("update-banner-progress"));
    EXPECT_FALSE(shown("update-banner-open")) << "no button while busy";
    // The 2 px bar is one colour across its own area at 0: the card's line is what the picture checks.
    EXPECT_TRUE(harness->saveCheckedPng("update-banner-downloading-" + look(dark), {"update-banner-line"}));
    waitPhase(UpdatePhase::failed);
    EXPECT_TRUE(shown("update-banner-failed"));
    EXPECT_TRUE(harness->saveCheckedPng("update-banner-failed-" + look(dark), {"update-banner-failed"}));

    harness->click(harness->find("update-banner-later"));
    EXPECT_FALSE(shown("update-banner"));
    // What is stored is the build of the release, 81, and not a mere flag, which ties the
    // dismissal to this one release.
    EXPECT_EQ(prefs->getInt("update_dismissed_build"), 81);
    closeScreen();
  }
}

TEST_F(UpdateScreensTest, AServerDemandMakesTheBannerRequiredAndUndismissable) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(look(dark).toStdString());
    open(kBanner, dark, 120, release());
    // Dismissed first, so that only the demand can explain the banner's return.
    notifier->dismiss();
    EXPECT_FALSE(shown("update-banner"));
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::ServerUpdateDemand;
    // The event passes from the repository through the session to the demand watcher and on to the
    // banner's model, all during the emit, as nothing is waited for afterwards.
    emit repositories->repository().event(e);
    EXPECT_TRUE(shown("update-banner")) << "a demand shows a dismissed release again";
    EXPECT_FALSE(shown("update-banner-later"));
    EXPECT_TRUE(harness->saveCheckedPng("update-banner-required-" + look(dark), {"update-banner-open"}));
    closeScreen();
  }
}

TEST_F(UpdateScreensTest, TheDialogFollowsTheReleaseFromItsNotesToTheInstallStep) {
  const QString body = QStringLiteral("U.UpdateDialog {}");
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(look(dark).toStdString());
    // This sets min_supported to 81, above the running build of 80, while the banner tests leave
    // it at 0.
    open(body, dark, 560, release(81));
    openDialog();
    EXPECT_TRUE(shown("update-notes"));
    EXPECT_TRUE(shown("update-download"));
    EXPECT_TRUE(harness->saveCheckedPng("update-dialog-" + look(dark), {"update-notes", "update-download"}));

    harness->click(harness->find("update-download"));
    EXPECT_TRUE(shown("update-progress"));
    EXPECT_TRUE(harness->saveCheckedPng("update-dialog-downloading-" + look(dark), {"update-progress"}));
    waitPhase(UpdatePhase::failed);
    EXPECT_TRUE(shown("update-retry"));
    EXPECT_TRUE(harness->saveCheckedPng("update-dialog-failed-" + look(dark), {"update-retry"}));

    // The package is placed only after the first failure; had it been there earlier, the first
    // press would have skipped the progress and the failure. The retry finds a file with the right
    // hash and size and reaches ready, although the source still says nothing.
    placePackage();
    harness->click(harness->find("update-retry"));
    waitPhase(UpdatePhase::ready);
    EXPECT_TRUE(shown("update-install"));
    EXPECT_TRUE(harness->saveCheckedPng("update-dialog-ready-" + look(dark), {"update-install"}));
    closeScreen();
  }
  // Without a known release the dialog only says so.
  open(body, false, 300, std::nullopt);
  openDialog();
  EXPECT_FALSE(shown("update-download"));
  EXPECT_TRUE(harness->saveCheckedPng("update-dialog-latest-light", {"update-close"}));
}

TEST_F(UpdateScreensTest, TheCheckRowShowsItsVersionAndAFailedCheckSaysSo) {
  // The handler writes to a property called note, which the scene's root has to declare.
  const QString body = QStringLiteral("U.UpdateCheckTile { width: 420; onNoted: function(t) { note = t } }");
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(look(dark).toStdString());
    // The property lands on the root Item, where both the handler and the test can reach it.
    open(QStringLiteral("property string note: \"\"\n    ") + body, dark, 80, std::nullopt);
    EXPECT_TRUE(shown("update-check"));
    EXPECT_TRUE(harness->saveCheckedPng("update-check-" + look(dark), {"update-check"}));
    // No server answers: the check fails and the row says so.
    harness->click(harness->find("update-check"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !harness->root()->property("note").toString().isEmpty(); }, 20s));
    EXPECT_EQ(harness->root()->property("note").toString(), QStringLiteral("Couldn't reach the server. Try again later."));
    closeScreen();

    // The root has no note property this time; the row is not pressed, so its handler never runs.
    open(body, dark, 80, release());
    EXPECT_TRUE(harness->saveCheckedPng("update-check-available-" + look(dark), {"update-check"}));
    closeScreen();
  }
}

TEST_F(UpdateScreensTest, OnThisDesktopTheBannerAndTheRowShowNothing) {
  // openQml() is used instead of the fixture's open(), which would attach a notifier marked as
  // supported.
  openQml(QStringLiteral("import Orlind.Update as U"),
          QStringLiteral("Column { width: 420; U.UpdateBanner { width: 420 } U.UpdateCheckTile { width: 420 } }"),
          false, 200);
  prefs->setString("update_manifest", release());
  // The app's own update service: this build cannot update itself.
  auto* model = harness->root()->findChild<AppUpdateModel*>();
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->supported());
  EXPECT_FALSE(shown("update-banner"));
  EXPECT_FALSE(shown("update-check"));
}

// The app's frame: the host lays the blocking screen over everything on a hard demand of
// a signed-in account, and takes it away when the connection comes back.
TEST(UpdateRequiredHostTest, AHardDemandBlocksTheSignedInAppUntilTheConnectionReturns) {
  QTemporaryDir dir;
  orlind::testing::DemoScope scope;
  // The account has to be signed in, as the host blocks the app only for a signed-in one.
  orlind::testing::signedInProfile(dir, scope);
  // The override comes before anything reads the provider, so the session is built over the demo
  // repository from the start.
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, demoMessagingRepositoryHolder);
  {
    // The inner block destroys the harness before disposeAll(), so the scene is gone before the
    // providers it uses, the same order closeScreen() keeps.
    QmlHarness harness;
    installRootView(*harness.window()->engine(), scope);
    harness.window()->resize(420, 760);
    scope.read(routerProvider).go("/chats");
    ASSERT_TRUE(harness.loadUrl(kRootViewUrl)) << harness.error().toStdString();
    auto& repo = scope.read(messagingSessionProvider).events();
    // A screen that cannot be found counts as not visible, so the check holds whether the host
    // hides it or has not made it.
    auto visible = [&] {
      QQuickItem* i = harness.find("update-required");
      return i && i->isVisible();
    };
    EXPECT_FALSE(visible());
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::ServerUpdateDemand;
    // This flag makes the demand a hard one; the banner's test sends the same kind of event
    // without setting it.
    e.required = true;
    emit repo.event(e);
    ASSERT_TRUE(QmlHarness::waitFor(visible));
    EXPECT_TRUE(harness.saveCheckedPng("update-required-host-light", {"update-required-button"}));
    MessagingEvent up;
    up.kind = MessagingEvent::Kind::ConnectionChanged;
    // The report of a connection that is up again is what lifts the block; no update takes place
    // here.
    up.connected = true;
    emit repo.event(up);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !visible(); }));
  }
  scope.disposeAll();
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
