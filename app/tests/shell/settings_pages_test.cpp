#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QWheelEvent>
#include <cmath>
#include <functional>
#include <string_view>
#include <vector>

#include "data/account/account_notifier.h"
#include "data/router.h"
#include "data/self_test_state.h"
#include "data/team_account.h"
#include "features/settings/settings_hub.h"
#include "harness/private_bus.h"
#include "shell/desktop_notifications.h"
#include "shell/phone_format.h"
#include "shell/preference_flags.h"
#include "shell/settings_view.h"

namespace orlind::app::testing {
namespace {

class SettingsPages : public SettingsView {};

// The appearance page opens from the settings as a full page: beside the rail
// in a wide window, over the tab bar in a narrow one; back returns to the settings.
TEST_F(SettingsPages, AppearanceOpensAboveTheSettingsInBothLayouts) {
  load("/settings");
  AppRouter& router = _scope.read(routerProvider);
  for (const bool narrow : {false, true}) {
    _harness->window()->resize(narrow ? 480 : 900, 760);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return router.narrowShell() == narrow; }));
    ASSERT_TRUE(router.openAppearance());
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("appearance-page") != nullptr; }));
    EXPECT_EQ(router.pages()->get(router.pages()->count() - 1)["inShell"].toBool(), !narrow);
    if (!narrow) {
      EXPECT_NE(shown("nav-rail"), nullptr);
    }
    for (const QString& mode : {QString("light"), QString("dark")}) {
      useTheme(mode);
      EXPECT_TRUE(_harness->saveCheckedPng(
          QString("settings-appearance-%1-%2").arg(narrow ? "narrow" : "wide", mode),
          {"appearance-title", "appearance-accents"}));
    }
    // Its own back button leads back to the settings.
    clickWhenStill("appearance-back");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("appearance-page") == nullptr; }));
    EXPECT_EQ(router.location(), "/settings");
  }
  // The lock's own page opens the same way.
  ASSERT_TRUE(router.openAppLock());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("app-lock-page") != nullptr; }));
  EXPECT_EQ(shown("unavailable-text"), nullptr);
}

// Moving chats to a new phone opens its page over the settings; its own back button
// leads back to them.
TEST_F(SettingsPages, TheGivePageLeadsBackToTheSettings) {
  load("/settings");
  AppRouter& router = _scope.read(routerProvider);
  router.push("/settings/give-chats");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("backup-give-back") != nullptr; }));
  EXPECT_EQ(shown("unavailable-text"), nullptr);
  clickWhenStill("backup-give-back");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("backup-give-page") == nullptr; }));
  EXPECT_EQ(router.location(), "/settings");
}

// The read-receipts switch stores the setting and passes it to the messaging repository.
TEST_F(SettingsPages, ReadReceiptsSwitchReachesTheRepository) {
  load("/settings");
  SettingsNotifier& settings = _scope.read(settingsProvider);
  ASSERT_TRUE(settings.readReceipts());
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return repo().readReceiptsPushed() == std::optional<bool>(true); }));
  ASSERT_TRUE(showing("read-receipts-switch"));
  EXPECT_TRUE(shown("read-receipts-switch")->property("checked").toBool());
  reveal("read-receipts-switch");
  clickWhenStill("read-receipts-switch");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !settings.readReceipts(); }));
  EXPECT_EQ(_prefs->getBool("read_receipts"), std::optional<bool>(false));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return repo().readReceiptsPushed() == std::optional<bool>(false); }));
  EXPECT_FALSE(shown("read-receipts-switch")->property("checked").toBool());
}

// Every row of the hub leads where it says: its own route, a page pushed over the hub, or
// a sheet; and the page it opens is part of this build (none says it is not here yet).
TEST_F(SettingsPages, EveryRowOpensItsPage) {
  _prefs->setString(kTeamUserIdPref, "u-team");
  struct Row {
    const char* key;
    const char* location;  // the router's location afterwards, or "" when a page is pushed
    const char* pushed;    // the screen pushed over the hub, or ""
    const char* shows;     // what the opened page (or sheet) shows; "" for a page still to come
  };
  const Row rows[] = {
      {"settings-profile", "/settings/profile", "", "page:ProfileEditPage"},
      {"devices-open", "/settings/devices", "", "page:DevicesPage"},
      {"settings-claude-open", "/settings/claude", "", "claude-page"},
      {"settings-security", "/settings/security", "", "account-security-page"},
      {"settings-secretary-open", "/settings/secretary", "", "page:SecretarySettingsPage"},
      {"settings-folders", "/settings/folders", "", "page:ChatFoldersPage"},
      {"settings-contacts", "/contacts", "", "page:ContactsPage"},
      {"settings-media", "/settings/media", "", "media-settings-page"},
      {"settings-handle", "/settings/handle", "", "handle-page"},
      {"settings-team", "/chats/u-team?log=1", "", "chat-page"},
      {"settings-appearance", "", "AppearancePage", "appearance-page"},
      {"settings-app-lock", "", "AppLockPage", "app-lock-page"},
      {"settings-blocked", "", "BlockedContactsPage", "page:BlockedContactsPage"},
      {"settings-delete-account", "", "DeleteAccountPage", "page:DeleteAccountPage"},
      {"settings-licences", "", "LicencesPage", "licences-page"},
      {"share-app", "/settings", "", "share-app-link"},
  };
  AppRouter& router = _scope.read(routerProvider);
  load("/settings");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    router.go("/settings");
    ASSERT_TRUE(showing("settings-page"));
    reveal(row.key);
    const int pagesBefore = router.pages()->count();
    press(row.key);
    if (*row.location) {
      EXPECT_TRUE(QmlHarness::waitFor([&] { return router.location() == row.location; }));
    } else {
      ASSERT_TRUE(QmlHarness::waitFor([&] { return router.pages()->count() == pagesBefore + 1; }));
      EXPECT_EQ(router.pages()->get(router.pages()->count() - 1)["screen"].toString(), row.pushed);
    }
    if (*row.shows) {
      EXPECT_TRUE(showing(row.shows));
      EXPECT_EQ(shown("unavailable-text"), nullptr);
    }
    if (QQuickItem* sheet = shown("share-app-sheet")) QMetaObject::invokeMethod(sheet, "close");
    if (!*row.location) {
      EXPECT_TRUE(router.pop());
    }
  }
}

// Every page the hub opens has the same way back, the arrow at the start of its bar, and
// Escape goes back as well; either leaves the hub as it was.
TEST_F(SettingsPages, EveryPageGoesBackByItsArrowAndByEscape) {
  struct Page {
    const char* row;    // the hub's row that opens it
    const char* shows;  // the opened page
    const char* back;   // its back button
  };
  const Page pages[] = {
      {"settings-profile", "page:ProfileEditPage", "profile-back"},
      {"devices-open", "page:DevicesPage", "devices-back"},
      {"settings-claude-open", "claude-page", "claude-back"},
      {"settings-security", "account-security-page", "security-back"},
      {"settings-secretary-open", "secretary-settings", "secretary-settings-back"},
      {"settings-folders", "chat-folders-page", "chat-folders-back"},
      {"settings-media", "media-settings-page", "media-settings-back"},
      {"settings-handle", "handle-page", "handle-back"},
      {"settings-appearance", "appearance-page", "appearance-back"},
      {"settings-app-lock", "app-lock-page", "app-lock-back"},
      {"settings-blocked", "page:BlockedContactsPage", "blocked-back"},
      {"settings-delete-account", "page:DeleteAccountPage", "delete-account-back"},
      {"settings-licences", "licences-page", "licences-back"},
  };
  AppRouter& router = _scope.read(routerProvider);
  load("/settings");
  ASSERT_TRUE(showing("settings-page"));
  const int hubPages = router.pages()->count();
  for (const Page& page : pages) {
    for (const bool escape : {false, true}) {
      SCOPED_TRACE(std::string(page.row) + (escape ? " by Escape" : " by the arrow"));
      router.go("/settings");
      ASSERT_TRUE(showing("settings-page"));
      reveal(page.row);
      press(page.row);
      ASSERT_TRUE(showing(page.shows));
      ASSERT_TRUE(showing(page.back));
      if (escape)
        _harness->pressKey(Qt::Key_Escape);
      else
        clickWhenStill(page.back);
      EXPECT_TRUE(QmlHarness::waitFor([&] {
        return router.location() == "/settings" && router.pages()->count() == hubPages &&
               shown(page.shows) == nullptr;
      })) << router.location().toStdString();
      EXPECT_TRUE(showing("settings-page"));
    }
  }
  // A dialog over a page takes Escape for itself: it closes, the page stays.
  router.go("/settings/folders");
  ASSERT_TRUE(showing("chat-folders-page"));
  press("folder-create");
  ASSERT_TRUE(showing("folder-name"));
  _harness->pressKey(Qt::Key_Escape);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("folder-name") == nullptr; }));
  EXPECT_EQ(router.location(), "/settings/folders");
  EXPECT_TRUE(showing("chat-folders-page"));
}

// Rows that lead out of the settings (the contacts, the secretary's meetings on the calls
// tab) open that page over them with a back arrow, and back returns to the hub where it was
// scrolled; so does coming back from any of the hub's own pages.
TEST_F(SettingsPages, PagesOpenedFromTheHubComeBackToItWhereItWasScrolled) {
  _harness->window()->resize(600, 760);
  AppRouter& router = _scope.read(routerProvider);
  load("/settings");
  struct Way {
    std::vector<const char*> rows;  // pressed in turn from the hub
    const char* shows;
    const char* back;    // its back arrow
    const char* backTo;  // where its back leads
  };
  const Way ways[] = {
      {{"settings-contacts"}, "page:ContactsPage", "contacts-back", "/settings"},
      {{"settings-secretary-open", "secretary-meetings"},
       "page:CallsPage",
       "calls-back",
       "/settings/secretary"},
      {{"devices-open"}, "page:DevicesPage", "devices-back", "/settings"},
      {{"settings-media"}, "media-settings-page", "media-settings-back", "/settings"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.shows);
    router.go("/settings");
    QQuickItem* list = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (list = shown("settings-list")) != nullptr; }));
    reveal(way.rows.front());
    const qreal scrolled = list->property("contentY").toReal();
    for (const char* row : way.rows) press(row);
    ASSERT_TRUE(showing(way.shows));
    ASSERT_TRUE(showing(way.back));
    clickWhenStill(way.back);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return router.location() == way.backTo; }))
        << router.location().toStdString();
    if (QString(way.backTo) != "/settings") {
      ASSERT_TRUE(showing("secretary-settings-back"));
      clickWhenStill("secretary-settings-back");
      ASSERT_TRUE(QmlHarness::waitFor([&] { return router.location() == "/settings"; }));
    }
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (list = shown("settings-list")) != nullptr; }));
    EXPECT_EQ(list->property("contentY").toReal(), scrolled);
    // The tab bar's Settings leads back to the same hub as well.
    if (std::string_view(way.shows) == "page:ContactsPage") {
      press(way.rows.front());
      ASSERT_TRUE(showing("nav-settings"));
      clickWhenStill("nav-settings");
      ASSERT_TRUE(QmlHarness::waitFor([&] { return router.location() == "/settings"; }));
      ASSERT_TRUE(QmlHarness::waitFor([&] { return (list = shown("settings-list")) != nullptr; }));
      EXPECT_EQ(list->property("contentY").toReal(), scrolled);
    }
  }
}

// At a 640-pixel window the media page's rows keep their switches inside the list and say
// their hints whole: nothing in a row reaches past the list's edge and no text is cut.
TEST_F(SettingsPages, AtANarrowWindowTheMediaRowsKeepTheirSwitchesAndHintsWhole) {
  _harness->window()->resize(640, 760);
  load("/settings");
  reveal("settings-media");
  press("settings-media");
  QQuickItem* list = nullptr;
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return (list = shown("media-settings-list")) != nullptr; }));
  ASSERT_TRUE(showing("hd-later-switch"));
  std::vector<std::string> faults;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
    if (!i->isVisible()) return;
    const QString name =
        i->objectName().isEmpty() ? QString(i->metaObject()->className()) : i->objectName();
    if (i->width() > 0 && i->mapToItem(list, QPointF(i->width(), 0)).x() > list->width() + 0.5)
      faults.push_back("past the edge: " + name.toStdString());
    if (i->inherits("QQuickText") && i->property("truncated").toBool())
      faults.push_back("cut: " + i->property("text").toString().toStdString());
    for (QQuickItem* c : i->childItems()) walk(c);
  };
  walk(list->property("contentItem").value<QQuickItem*>());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// The switches write their preference at once; the preview cannot change while
// notifications are off, and keeps showing its stored value.
TEST_F(SettingsPages, SwitchesStoreTheirPreference) {
  load("/settings");
  struct Switch {
    const char* key;
    const char* pref;
    bool before;
  };
  for (const Switch& s : {Switch{"developer-mode", "developer_mode", false},
                          Switch{"net-probe", "net_probe_enabled", false},
                          Switch{"block-screenshots-global", "block_screenshots", false},
                          Switch{"simple-mode", "simple_mode", false},
                          Switch{"desktop-notifications", "desktop_notifications", true}}) {
    SCOPED_TRACE(s.key);
    const QString name = QString(s.key) + "-switch";
    ASSERT_TRUE(showing(name));
    EXPECT_EQ(shown(name)->property("checked").toBool(), s.before);
    press(s.key);
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return _prefs->getBool(s.pref) == std::optional<bool>(!s.before); }));
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] { return shown(name)->property("checked").toBool() == !s.before; }));
  }
  // Desktop notifications are now off: the preview row is disabled and keeps its value.
  ASSERT_TRUE(showing("notification-preview"));
  EXPECT_FALSE(shown("notification-preview")->isEnabled());
  EXPECT_TRUE(shown("notification-preview-switch")->property("checked").toBool());
  EXPECT_TRUE(_scope.read(developerModeProvider).value());
}

// Moving the text size slider by keys stores the scale and makes the settings texts larger:
// the row's title (a component font) and its value (a font of the type scale) both grow by it.
TEST_F(SettingsPages, TheTextSizeSliderEnlargesTheTexts) {
  load("/settings");
  reveal("text-scale");
  ASSERT_TRUE(showing("text-scale-row"));
  const auto shownPx = [&](const QString& name) {
    QQuickItem* item =
        name == "list-tile-title" ? shownIn(shown("text-scale-row"), name) : shown(name);
    if (!item) return 0.0;
    const QFont f = item->property("font").value<QFont>();
    return f.pixelSize() > 0 ? double(f.pixelSize()) : f.pointSizeF() / 0.75;
  };
  const double title = shownPx("list-tile-title");
  const double label = shownPx("text-scale-label");
  ASSERT_GT(title, 0);
  ASSERT_GT(label, 0);
  EXPECT_EQ(textOf("text-scale-label"), "100%");

  clickWhenStill("text-scale");
  QQuickItem* slider = shown("text-scale");
  ASSERT_NE(slider, nullptr);
  const qreal sliderAt = slider->mapToScene(QPointF(0, 0)).y();
  for (int i = 0; i < 6; ++i) _harness->pressKey(Qt::Key_Right);
  SettingsNotifier& settings = _scope.read(settingsProvider);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return settings.textScale() == 1.6; }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("text-scale-label") == "160%"; }));
  // The rows above grew, and the list scrolled with them: the slider stays under the keys,
  // marked as theirs, and says what it sets and its value to a screen reader.
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return std::abs(slider->mapToScene(QPointF(0, 0)).y() - sliderAt) < 2;
  })) << slider->mapToScene(QPointF(0, 0)).y() << " against " << sliderAt;
  EXPECT_NE(shownIn(slider, "focus-mark"), nullptr);
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(slider);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->text(QAccessible::Name), "Text size");
  EXPECT_EQ(spoken->text(QAccessible::Description), "160%");
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return std::abs(shownPx("list-tile-title") - title * 1.6) < 0.5;
  })) << shownPx("list-tile-title");
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return std::abs(shownPx("text-scale-label") - label * 1.6) < 0.5;
  })) << shownPx("text-scale-label");

  // Back to the middle, the texts are their normal size again.
  for (int i = 0; i < 6; ++i) _harness->pressKey(Qt::Key_Left);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return settings.textScale() == 1.0; }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shownPx("list-tile-title") == title; }));
  EXPECT_EQ(shownPx("text-scale-label"), label);

  // Simple mode grows the rows above its switch too; the switch stays under the pointer.
  QQuickItem* simple = shown("simple-mode");
  ASSERT_NE(simple, nullptr);
  const qreal simpleAt = simple->mapToScene(QPointF(0, 0)).y();
  press("simple-mode");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return settings.simpleMode(); }));
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return std::abs(simple->mapToScene(QPointF(0, 0)).y() - simpleAt) < 2;
  })) << simple->mapToScene(QPointF(0, 0)).y() << " against " << simpleAt;
}

// The language menu stores a code, and its system entry removes the choice. The current
// choice is marked; in a window shorter than the list the list stays inside it and the wheel
// scrolls it.
TEST_F(SettingsPages, LanguageMenuStoresAndClearsTheChoice) {
  // Each name in its own script is drawn by a face that can shape it.
  orlind::testing::LoggedLines faults(QStringLiteral("OpenType support missing"));
  _harness->window()->resize(900, 480);
  load("/settings");
  reveal("settings-language");
  press("settings-language");
  ASSERT_TRUE(showing("language-system-check"));
  EXPECT_EQ(shown("language-de-check"), nullptr);
  QQuickItem* entry = shown("language-system");
  ASSERT_NE(entry, nullptr);
  QQuickItem* list = entry->parentItem() ? entry->parentItem()->parentItem() : nullptr;  // the ListView
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->inherits("QQuickListView"));
  const QPointF top = list->mapToScene(QPointF(0, 0));
  EXPECT_GE(top.y(), 0);
  EXPECT_LE(top.y() + list->height(), _harness->window()->height());
  EXPECT_LT(list->height(), list->property("contentHeight").toReal());
  const QPoint at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
  QWheelEvent wheel(at, _harness->window()->mapToGlobal(at), QPoint(), QPoint(0, -360), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(_harness->window(), &wheel);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return list->property("contentY").toReal() > 0; }));

  EXPECT_TRUE(faults.lines().isEmpty()) << faults.lines().join('\n').toStdString();
  press("language-de");
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return _prefs->getString("language") == std::optional<QString>("de"); }));
  press("settings-language");
  ASSERT_TRUE(showing("language-de-check"));
  EXPECT_EQ(shown("language-system-check"), nullptr);
  press("language-system");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !_prefs->contains("language"); }));
}

// A text the hub works out in C++ follows a change of language at once, there and back,
// as the texts read straight from the catalogue do.
TEST_F(SettingsPages, TheComputedRowValuesFollowTheLanguageAtOnce) {
  load("/settings");
  reveal("default-timer");
  auto subtitle = [&] {
    QQuickItem* row = shown("default-timer");
    return row ? row->property("subtitle").toString() : QString();
  };
  ASSERT_TRUE(QmlHarness::waitFor([&] { return subtitle() == "Off"; })) << subtitle().toStdString();
  auto& settings = _scope.read(settingsProvider);
  settings.setLanguage(QString("de"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return subtitle() == "Aus"; })) << subtitle().toStdString();
  settings.setLanguage(QString("en"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return subtitle() == "Off"; })) << subtitle().toStdString();
}

// Logging out asks first; cancel keeps the account, yes signs it out and the redirect
// leaves the hub.
TEST_F(SettingsPages, SignOutAsksThenSignsOut) {
  load("/settings");
  AccountNotifier& account = _scope.read(accountProvider);
  press("sign-out");
  // The question says what logging out does here, and that the chats stay.
  ASSERT_TRUE(showing("sign-out-text"));
  EXPECT_EQ(textOf("sign-out-text"),
            "This computer leaves your account. Your chats stay on this computer: register the "
            "same number here again, and they come back.");
  press("sign-out-cancel");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("sign-out-confirm") == nullptr; }));
  EXPECT_TRUE(account.signedIn());
  press("sign-out");
  press("sign-out-confirm");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !account.signedIn(); }));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return _scope.read(routerProvider).location().startsWith("/register"); }));
}

// The number reads one way in every row that shows it, formatted; a press on the phone row
// copies the number and says so.
TEST_F(SettingsPages, TheNumberReadsOneWayAndItsRowCopiesIt) {
  _scope.read(accountProvider).signIn(Account{"u1", 1, "+15550000001"}, "token");
  load("/settings");
  reveal("settings-phone");
  ASSERT_TRUE(showing("settings-phone"));
  const QString formatted = formatPhone("+15550000001");
  ASSERT_NE(formatted, "+15550000001");
  EXPECT_EQ(textOf("settings-phone"), formatted);
  QQuickItem* profile = shown("settings-profile");
  ASSERT_NE(profile, nullptr);
  EXPECT_TRUE(profile->property("text").toString() == formatted ||
              profile->property("subtitle").toString() == formatted)
      << profile->property("text").toString().toStdString();
  QGuiApplication::clipboard()->clear();
  reveal("settings-phone");
  clickWhenStill("settings-phone");
  EXPECT_TRUE(QmlHarness::waitFor([] { return QGuiApplication::clipboard()->text() == "+15550000001"; }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("snack-bar-text") == "Copied"; }));
}

// The encryption row answers a press: a failed check runs again, and a working one copies
// its versions and says so. While the check runs the row is no control.
TEST_F(SettingsPages, TheEncryptionRowRunsAFailedCheckAgainAndCopiesTheVersionsOfAWorkingOne) {
  std::function<void(std::expected<QString, QString>)> answer;
  int runs = 0;
  _scope.overrideWith<SelfTestState>(selfTestProvider, [&](ProviderScope&) {
    return std::make_unique<SelfTestState>(
        [&](QObject*, auto done) {
          ++runs;
          answer = std::move(done);
        },
        "1.2.3");
  });
  _scope.read(selfTestProvider);  // made at the app's start
  load("/settings");
  reveal("selftest-checking");
  ASSERT_TRUE(showing("selftest-checking"));
  EXPECT_FALSE(shown("selftest-checking")->property("hoverEnabled").toBool());
  ASSERT_EQ(runs, 1);
  std::exchange(answer, nullptr)(std::unexpected(QStringLiteral("no core")));
  ASSERT_TRUE(showing("selftest-failed"));
  clickWhenStill("selftest-failed");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return runs == 2; }));
  ASSERT_TRUE(showing("selftest-checking"));
  std::exchange(answer, nullptr)(QStringLiteral("4.5.6"));
  ASSERT_TRUE(showing("selftest-ok"));
  EXPECT_TRUE(shown("selftest-ok")->property("hoverEnabled").toBool());

  QGuiApplication::clipboard()->clear();
  clickWhenStill("selftest-ok");
  EXPECT_TRUE(QmlHarness::waitFor([] {
    return QGuiApplication::clipboard()->text() ==
           QString::fromUtf8("Orlind 1.2.3 · Core version 4.5.6");
  }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("snack-bar-text") == "Copied"; }));
  EXPECT_EQ(runs, 2) << "a working check is not run again";
}

// The hub light and dark, wide and at the narrowest window the shell allows.
// The notifications switch on a real session bus of the test's own.
class SettingsNotifications : public SettingsView {
 protected:
  void SetUp() override {
    _scope.overrideWith<DesktopNotifier>(desktopNotifierProvider, [this](ProviderScope&) {
      return std::make_unique<FreedesktopNotifier>(_bus.client());
    });
    SettingsView::SetUp();
  }
  ::orlind::testing::PrivateBus _bus;
};

// Where no notification service answers, the switch says that none can show instead of
// seeming to work; a service that comes takes the words away and one that leaves brings them
// back; turned off, the switch has nothing to say.
TEST_F(SettingsNotifications, TheSwitchSaysWhenNoNotificationServiceAnswers) {
  ASSERT_FALSE(_bus.address.isEmpty()) << "dbus-daemon gave no address";
  load("/settings");
  reveal("desktop-notifications");
  ASSERT_TRUE(showing("desktop-notifications"));
  const QString none =
      "No notification service answers on this desktop, so none can show now. New messages "
      "still show in Orlind.";
  const auto says = [&](const QString& words) {
    return QmlHarness::waitFor(
        [&] { return shown("desktop-notifications")->property("subtitle").toString() == words; });
  };
  EXPECT_TRUE(says(none));
  EXPECT_TRUE(
      _harness->saveCheckedPng("settings-notifications-no-service", {"desktop-notifications"}));

  QDBusConnection server = _bus.server();
  ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
  EXPECT_TRUE(says(""));
  ASSERT_TRUE(server.unregisterService("org.freedesktop.Notifications"));
  EXPECT_TRUE(says(none));

  clickWhenStill("desktop-notifications-switch");
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return _prefs->getBool("desktop_notifications") == std::optional<bool>(false); }));
  EXPECT_TRUE(says(""));
}

TEST_F(SettingsPages, HubPictures) {
  _prefs->setString("account_phone", "+4915112345678");
  load("/settings");
  for (const int width : {900, 360}) {
    _harness->window()->resize(width, 760);
    for (const QString& mode : {QString("light"), QString("dark")}) {
      useTheme(mode);
      ASSERT_TRUE(showing("settings-page"));
      EXPECT_TRUE(_harness->saveCheckedPng(
          QString("settings-hub-%1-%2").arg(width == 360 ? "narrow" : "wide", mode),
          {"settings-profile", "devices", "desktop-notifications"}));
    }
  }
}

}  // namespace
}  // namespace orlind::app::testing
