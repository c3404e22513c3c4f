/*
 * Loads the SignedOutNotice component in a test window over a demo scope and follows it from
 * hidden, through shown, to closed by a click. The notifier is read from the same scope that the
 * QML is given, so show() brings up the card and the click on its close button comes back as a
 * change in the notifier.
 */
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QTemporaryDir>

#include "app.h"
#include "harness/demo_scope.h"
#include "shell/preferences_provider.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "data/account/secure_storage.h"
#include "data/signed_out_notice.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

TEST(SignedOutNoticeView, ShowsTheCardUntilClosed) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::openTestPreferences(dir);
  orlind::testing::DemoScope scope;
  usePreferences(scope, prefs);
  scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
    return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
  });
  auto harness = std::make_unique<QmlHarness>();
  installRootView(*harness->window()->engine(), scope);
  ASSERT_TRUE(harness->loadText(R"(
import QtQuick
import Orlind.Onboarding
Item {
    width: 420; height: 260
    SignedOutNotice { objectName: "notice-host"; x: 24; y: 24; width: 372 }
})")) << harness->error().toStdString();

  auto& notice = scope.read(signedOutNoticeProvider);
  QQuickItem* host = harness->find("notice-host");
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(host->isVisible());
  EXPECT_EQ(host->height(), 0);

  notice.show();
  // The host is 24 taller than its card, so a height above 24 means that the card itself has been
  // laid out.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return host->isVisible() && host->height() > 24; }));
  QQuickItem* card = harness->find("signed-out-notice");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(host->height(), card->height() + 24);  // 24 below the card
  EXPECT_TRUE(harness->saveCheckedPng("account-signed-out-notice", {"signed-out-notice"}));

  QQuickItem* close = harness->find("signed-out-notice-close");
  ASSERT_NE(close, nullptr);
  harness->click(close);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !notice.visible() && !host->isVisible(); }));

  // The window goes before the scope, because its QML items depend on objects the scope owns.
  harness.reset();
  scope.disposeAll();
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
