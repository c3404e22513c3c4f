/*
 * Runs the in-app banner in a real QML window. The fixture lends its own InAppBannerNotifier to
 * the scene and loads a grey page whose text sits inside InAppBannerHost; the tests call show() on
 * the notifier and then look the QML items up by object name. A click on the card travels the
 * other way, through the host's `go` function into RecordingRouter. The notifier's clock is manual
 * and is not advanced here, so a banner stays until it is clicked or replaced.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlEngine>
#include <QQuickItem>

#include "shell/in_app_banner.h"
#include "harness/demo_scope.h"
#include "shell/tinted_icon_provider.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/qt_harness.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// Records where the host sends the person.
class RecordingRouter : public QObject {
  Q_OBJECT
 public:
  QStringList routes;
  Q_INVOKABLE void go(const QString& route) { routes << route; }
};

class BannerHost : public ::testing::Test {
 protected:
  void SetUp() override {
    _l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
    theme = designThemeFor(*harness.window()->engine());
    // The engine takes ownership of the provider, so the fixture never deletes it.
    harness.window()->engine()->addImageProvider("icon", new TintedIconProvider);
    L10nQml::exposeTo(*harness.window()->engine(), &_l10n);
    _scope.exposeTo(*harness.window()->engine());
    // Lent before the page loads, so that the host binds to this notifier and show() in a test
    // reaches the scene.
    _scope.lend(inAppBannerProvider, banner);
    harness.window()->resize(900, 400);
    ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Shell
Rectangle {
    color: "#808080"
    required property var router
    InAppBannerHost {
        go: function (route) { router.go(route) }
        Text { objectName: "host-child"; anchors.centerIn: parent; text: "beneath" }
    }
})",
                                 {{"router", QVariant::fromValue<QObject*>(&router)}}))
        << harness.error().toStdString();
  }

  // Waits for the card to exist and its fade to end. The opacity is read from the card's parent. A
  // timeout fails the test here, and the result is null only if no card was found.
  QQuickItem* settledCard() {
    QQuickItem* card = nullptr;
    EXPECT_TRUE(QmlHarness::waitFor([&] {
      card = harness.find("in-app-banner");
      return card && card->parentItem()->opacity() == 1.0;
    }));
    return card;
  }

  // Members die in reverse order: the harness with its QML goes before the router, the texts and
  // the notifier that the page uses.
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  InAppBannerNotifier banner{clock, [] { return false; }};
  RecordingRouter router;
  L10nQml _l10n;
  QmlHarness harness;
  orlind::testing::DemoScope _scope;
  OrlindTheme* theme = nullptr;
};

TEST_F(BannerHost, ShowsOnlyItsChildUntilABannerComes) {
  ASSERT_NE(harness.find("host-child"), nullptr);
  EXPECT_EQ(harness.find("in-app-banner"), nullptr);
}

TEST_F(BannerHost, CardIsCentredCutToItsLinesAndPicturedInBothThemes) {
  banner.show(QString("A long message body that goes on and on. ").repeated(12), "c1",
              QString("Someone with a very long name ").repeated(8));
  QQuickItem* card = settledCard();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->width(), 560);
  // The window is 900 wide, so a 560 card leaves 170 on each side and its middle is at 170 + 280 =
  // 450.
  EXPECT_NEAR(card->mapToScene({card->width() / 2, 0}).x(), 450, 0.5);
  QQuickItem* title = harness.find("in-app-banner-title");
  QQuickItem* body = harness.find("in-app-banner-body");
  EXPECT_EQ(title->property("lineCount").toInt(), 1);
  EXPECT_TRUE(title->property("truncated").toBool());
  EXPECT_EQ(body->property("lineCount").toInt(), 2);
  EXPECT_TRUE(body->property("truncated").toBool());
  QAccessibleInterface* close = QAccessible::queryAccessibleInterface(harness.find("in-app-banner-close"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->role(), QAccessible::Button);
  EXPECT_EQ(close->text(QAccessible::Name), "Close");
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "in-app-banner-dark" : "in-app-banner-light",
                                       {"in-app-banner", "in-app-banner-title", "in-app-banner-close"}));
  }

  banner.show("", "c2", "Bo");
  // The title is looked up again on each try, since the new banner may come with new items.
  QmlHarness::waitFor([&] { return harness.find("in-app-banner-title") &&
                                   harness.find("in-app-banner-title")->property("text") == "Bo"; });
  EXPECT_FALSE(harness.find("in-app-banner-body")->isVisible());
}

TEST_F(BannerHost, TapOpensTheChatAndCloseOnlyHides) {
  banner.show("hi", "c 1", "Ann");
  ASSERT_NE(settledCard(), nullptr);
  harness.click(harness.find("in-app-banner-close"));
  EXPECT_FALSE(banner.shown());
  EXPECT_TRUE(router.routes.isEmpty());

  banner.show("hi", "c 1", "Ann");
  QQuickItem* card = settledCard();
  ASSERT_NE(card, nullptr);
  // Left of the texts, away from the close button.
  QQuickItem* title = harness.find("in-app-banner-title");
  harness.click(title);
  EXPECT_FALSE(banner.shown());
  // The space in the chat id is escaped, and the single entry shows that the earlier close added
  // no route.
  EXPECT_EQ(router.routes, QStringList{"/chats/c%201"});
  // shown() turns false at once, but the card leaves the scene later, so its absence is waited
  // for.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return harness.find("in-app-banner") == nullptr; }));
}

}  // namespace
}  // namespace orlind::app

#include "in_app_banner_host_test.moc"
