// The update-required screen in its states, light and dark: waiting for a press, the
// endless bar after a press where the app cannot update itself, a download under way,
// and a failed download with its retry.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QHostAddress>
#include <QQuickItem>
#include <QTcpServer>
#include <QTemporaryDir>

#include "services/screen_fixture.h"
#include "updates/update_required.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// Drives the screen through its model, with a notifier the test builds itself. open() loads the
// screen and finds the model among its objects; a test then attaches a notifier, presses the
// button and compares what is shown with the model's values and the notifier's phase. Both tests
// go through the whole cycle once per look in one body, so closeScreen() has to end each pass
// before the next open() sets up the scope, the preferences and the window again.
class UpdateRequiredTest : public ScreenFixture {
 protected:
  void open(bool dark) {
    openScreen("UpdateRequiredScreen", dark, 760);
    model = harness->root()->findChild<UpdateRequiredModel*>();
    ASSERT_NE(model, nullptr);
    AppUpdateNotifier::Parts parts;
    parts.prefs = prefs;
    notifier = std::make_unique<AppUpdateNotifier>(std::move(parts));
  }

  // The model gets this as a bare pointer, so it has to outlive the scene: closeScreen() drops the
  // scene before the next open() or the end of the test replaces or destroys the notifier.
  std::unique_ptr<AppUpdateNotifier> notifier;
  UpdateRequiredModel* model = nullptr;
};

TEST_F(UpdateRequiredTest, APressWithoutAnUpdatePathKeepsTheBarRunning) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    open(dark);
    const QString look = dark ? "dark" : "light";
    int started = 0;
    // With false the press goes to the callback instead of the notifier, which is why a notifier
    // made of preferences alone is enough here.
    model->attach(notifier.get(), false, [&] { ++started; });
    EXPECT_TRUE(shown("update-required-button"));
    EXPECT_FALSE(shown("update-required-progress"));
    EXPECT_FALSE(shown("update-required-failed"));
    EXPECT_TRUE(harness->saveCheckedPng("update-required-" + look, {"update-required-button"}));

    harness->click(harness->find("update-required-button"));
    EXPECT_EQ(started, 1) << "the server-demand path is asked once";
    EXPECT_TRUE(shown("update-required-progress"));
    EXPECT_FALSE(harness->find("update-required-button")->isEnabled());
    // A negative progress stands for an unknown value; a download that has just begun reports 0.0
    // instead, as the next test checks.
    EXPECT_LT(model->progress(), 0) << "a bar without a value";
    EXPECT_TRUE(harness->saveCheckedPng("update-required-pressed-" + look, {"update-required-progress"}));
    // The button is disabled by now, so the model is pressed directly to check that it refuses a
    // second start by itself.
    model->press();
    EXPECT_EQ(started, 1) << "no second start while the bar runs";
    closeScreen();
  }
}

TEST_F(UpdateRequiredTest, ADownloadShowsItsProgressAndAFailureOffersARetry) {
  // A stored release signed with a key made here; its only source accepts the connection
  // and then says nothing, so the download runs until its time-out.
  QTcpServer silent;
  // No port is given, so the system picks a free one, and serverPort() puts it into the payload's
  // address below.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  // sodium_init() gives 0 the first time and 1 when the library is already set up; only a negative
  // result is a failure.
  ASSERT_GE(sodium_init(), 0);
  crypto_sign_keypair(pk, sk);
  // Build 81 is above the running build of 80 set below, so the release counts as available. The
  // hash only needs the right length, 64 hex digits, since no byte of a package ever arrives to be
  // compared with it.
  const QByteArray payload = QByteArray(
      "{\"kind\":\"orlind-android-apk\",\"version\":\"0.3.1\",\"build\":81,"
      "\"url\":\"https://127.0.0.1:") + QByteArray::number(silent.serverPort()) +
      "/download/o.apk\",\"sha256\":\"" + QByteArray(64, 'a') +
      "\",\"size\":1000,\"min_supported\":81}";
  unsigned char sig[crypto_sign_BYTES];
  // The signature covers the raw JSON bytes; base64 is applied afterwards, only to carry both
  // inside the document.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(payload.constData()),
                       static_cast<unsigned long long>(payload.size()), sk);
  const QString document = QStringLiteral("{\"payload\":\"%1\",\"signature\":\"%2\"}")
                               .arg(QString::fromLatin1(payload.toBase64()),
                                    QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toBase64()));
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    open(dark);
    const QString look = dark ? "dark" : "light";
    // Stored before the notifier is built, because the phase is expected to be available straight
    // after construction.
    prefs->setString("update_manifest", document);
    AppUpdateNotifier::Parts parts;
    parts.prefs = prefs;
    parts.key = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(pk), sizeof pk).toBase64());
    parts.running = {"0.2.40", 80};
    // One pass with a request limit of 2 seconds makes the silent source fail well inside the 20
    // seconds waited for below.
    parts.downloader = std::make_shared<ApkDownloader>(
        newModelTransport, DownloadTimings{.request = std::chrono::seconds(2), .passes = 1,
                                           .pause = std::chrono::milliseconds(1)});
    parts.folder = dir.path() + "/updates";
    notifier = std::make_unique<AppUpdateNotifier>(std::move(parts));
    ASSERT_EQ(notifier->state().phase, UpdatePhase::available);
    model->attach(notifier.get(), true, {});

    // The press installs: a check first (no server answers here), then the download.
    harness->click(harness->find("update-required-button"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return notifier->state().phase == UpdatePhase::downloading; }));
    EXPECT_TRUE(shown("update-required-progress"));
    EXPECT_EQ(model->progress(), 0.0);
    EXPECT_TRUE(harness->saveCheckedPng("update-required-downloading-" + look, {"update-required-progress"}));

    ASSERT_TRUE(QmlHarness::waitFor([&] { return notifier->state().phase == UpdatePhase::failed; },
                                    std::chrono::seconds(20)));
    EXPECT_EQ(model->failureKey(), QStringLiteral("updateDownloadFailed"));
    EXPECT_TRUE(shown("update-required-failed"));
    EXPECT_TRUE(harness->find("update-required-button")->isEnabled());
    EXPECT_TRUE(harness->saveCheckedPng("update-required-failed-" + look,
                                        {"update-required-failed", "update-required-button"}));
    closeScreen();
  }
}

}  // namespace
}  // namespace orlind::app
