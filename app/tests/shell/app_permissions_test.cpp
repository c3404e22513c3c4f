/*
 * Checks how the app asks for a permission and what it tells the user after a refusal. A scripted
 * platform gives the state and the answer, and `ensurePermission` turns them into a result, log
 * events and perhaps a message. The later tests put that platform in a holder, which keeps the
 * message's state, and load the snack bar that shows it in a small QML scene. The last one adds
 * the app lock, which takes the message away and holds back new ones.
 */
#include "shell/app_lock.h"
#include "harness/demo_scope.h"
#include "shell/platform/keychain.h"
#include "shell/shared_preferences.h"
#include "data/media/app_permissions.h"

#include <gtest/gtest.h>

#include <QQmlContext>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QQuickWindow>

#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"
#include "l10n_catalogue.h"
#include "lock/instant_hasher.h"

namespace orlind::app {
namespace {

// A permission service with one scripted answer per call.
class ScriptedPermissions final : public AppPermissions {
 public:
  // The state stays as set even after `request` has given another answer, so a test that asks
  // again starts from the same state.
  AppPermissionState state = AppPermissionState::granted;
  std::optional<AppPermissionState> answer;  // none: the request's answer leaves it out
  int requests = 0;
  int settingsOpened = 0;
  AppPermissionState status(AppPermission) override { return state; }
  // Gives the one answer to every permission asked for. With no answer set the map comes back
  // empty, as from a platform that leaves the permission out.
  std::map<AppPermission, AppPermissionState> request(const std::vector<AppPermission>& asked) override {
    ++requests;
    std::map<AppPermission, AppPermissionState> out;
    if (answer) {
      for (AppPermission p : asked) out[p] = *answer;
    }
    return out;
  }
  void openSettings() override { ++settingsOpened; }
};

using S = AppPermissionState;

TEST(AppPermissions, EnsureAsksLogsAndSaysWhenRefused) {
  struct Case {
    const char* name;
    S state;
    std::optional<S> answer;
    bool want;
    int requests, settings;
    QStringList events;  // "state for" of each "perm" event
    bool off;
  };
  // A granted state is logged and never requested. A denied one is requested once, and the outcome
  // is logged with "/asked" after the purpose; an answer that leaves the permission out counts as
  // denied. A state blocked from the start opens the settings without a request or a message,
  // while one that becomes blocked by the request shows the message and leaves the settings
  // closed.
  const Case cases[] = {
      {"granted", S::granted, {}, true, 0, 0, {"granted voice"}, false},
      {"denied, then granted", S::denied, S::granted, true, 1, 0, {"denied voice", "granted voice/asked"}, false},
      {"denied again", S::denied, S::denied, false, 1, 0, {"denied voice", "denied voice/asked"}, true},
      {"denied, then blocked", S::denied, S::blocked, false, 1, 0, {"denied voice", "blocked voice/asked"}, true},
      {"an answer without it", S::denied, {}, false, 1, 0, {"denied voice", "denied voice/asked"}, true},
      {"blocked", S::blocked, {}, false, 0, 1, {"blocked voice"}, false},
  };
  for (const Case& c : cases) {
    // The result, the counts and the events must be the same whether or not the asking screen is
    // still there. The platform is made anew in each pass, so its counters start at zero.
    for (const bool mounted : {true, false}) {
      ScriptedPermissions platform;
      platform.state = c.state;
      platform.answer = c.answer;
      QStringList events;
      std::vector<AppPermission> shown;
      PermissionAsk ask;
      ask.permissions = &platform;
      // Checks the two fields that are equal in every event here and keeps the two that differ, as
      // in "denied voice/asked".
      ask.connLog = [&](const QString& kind, const QVariantMap& f) {
        EXPECT_EQ(kind, "perm");
        EXPECT_EQ(f.value("what").toString(), "camera");
        events << f.value("state").toString() + " " + f.value("for").toString();
      };
      ask.mounted = [mounted] { return mounted; };
      ask.showOff = [&](AppPermission p) { shown.push_back(p); };
      EXPECT_EQ(ensurePermission(ask, AppPermission::camera, "voice"), c.want) << c.name;
      EXPECT_EQ(platform.requests, c.requests) << c.name;
      EXPECT_EQ(platform.settingsOpened, c.settings) << c.name;
      EXPECT_EQ(events, c.events) << c.name;
      // The message only while the asking screen is still shown.
      EXPECT_EQ(shown.size(), c.off && mounted ? 1u : 0u) << c.name;
    }
  }
}

TEST(AppPermissions, DesktopGrantsEverythingAndNamesRoundTrip) {
  AppPermissionsHolder holder(std::make_unique<GrantedAppPermissions>());
  for (AppPermission p : {AppPermission::camera, AppPermission::microphone, AppPermission::notifications}) {
    EXPECT_EQ(permissionFromName(permissionName(p)), p);
    EXPECT_TRUE(holder.ensure(p, "call"));
    EXPECT_EQ(holder.permissions().request({p}).at(p), S::granted);
  }
  EXPECT_FALSE(holder.offShown());
  // A screen naming a permission that does not exist gets a refusal, not a crash.
  for (const char* name : {"", "Camera", "location", "camera "}) {
    // Names match exactly: a capital letter or a trailing space is enough for a refusal, even
    // where the platform grants everything.
    EXPECT_EQ(permissionFromName(name), std::nullopt) << name;
    EXPECT_FALSE(holder.ensure(QString(name), "call")) << name;
  }
  EXPECT_EQ(permissionOffTextKey(AppPermission::camera), "permissionCameraOff");
  EXPECT_EQ(permissionOffTextKey(AppPermission::microphone), "permissionMicOff");
  // Notifications have no text of their own here and share the microphone's.
  EXPECT_EQ(permissionOffTextKey(AppPermission::notifications), "permissionMicOff");
  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  EXPECT_EQ(permissionBlockedText(*en), en->permissionMicBlockedDesktop());
}

// The app makes the snack bar at the first refusal: the message already up shows at once.
TEST(AppPermissions, AnOffSnackMadeWhileAMessageIsUpShowsIt) {
  auto owned = std::make_unique<ScriptedPermissions>();
  owned->state = S::denied;
  owned->answer = S::denied;
  AppPermissionsHolder holder(std::move(owned));
  L10nQml l10n;
  l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
  orlind::testing::QmlHarness harness;
  // The catalogue and the scope must be in the engine before the scene is loaded, since its
  // bindings read them as they are made.
  L10nQml::exposeTo(*harness.window()->engine(), &l10n);
  orlind::testing::DemoScope scope;
  scope.exposeTo(*harness.window()->engine());
  // The scope borrows the holder, which is declared earlier and so outlives it.
  scope.lend(appPermissionsProvider, holder);
  harness.window()->resize(420, 300);
  // Refused before any snack bar exists, so the message can reach the one loaded next only through
  // the state kept in the holder.
  EXPECT_FALSE(holder.ensure(AppPermission::microphone, "voice"));
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Shell
Item { PermissionOffSnack {} }
)")) << harness.error().toStdString();
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] {
    QQuickItem* t = harness.find("snack-bar-text");
    return t && t->isVisible() && t->property("text").toString() == "No access to the microphone";
  }));
}

TEST(AppPermissions, OffMessageShowsOverTheScreenWithItsSettingsAction) {
  auto owned = std::make_unique<ScriptedPermissions>();
  // The holder takes over the platform; this pointer stays valid as long as the holder lives and
  // is used to read the counters.
  ScriptedPermissions* platform = owned.get();
  platform->state = S::denied;
  platform->answer = S::denied;
  AppPermissionsHolder holder(std::move(owned));
  L10nQml l10n;
  l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
  orlind::testing::QmlHarness harness;
  OrlindTheme* theme = designThemeFor(*harness.window()->engine());
  L10nQml::exposeTo(*harness.window()->engine(), &l10n);
  orlind::testing::DemoScope scope;
  scope.exposeTo(*harness.window()->engine());
  scope.lend(appPermissionsProvider, holder);
  harness.window()->resize(420, 300);
  ASSERT_TRUE(harness.loadText(R"(
import QtQuick
import Orlind.Design
import Orlind.Shell
Rectangle {
    color: Theme.scheme.surface
    PermissionOffSnack {}
}
)")) << harness.error().toStdString();

  // Empty while the bar is missing or hidden, so one comparison covers both the text and whether
  // it is seen.
  auto text = [&] {
    QQuickItem* t = harness.find("snack-bar-text");
    return t && t->isVisible() ? t->property("text").toString() : QString();
  };
  EXPECT_FALSE(holder.ensure(AppPermission::microphone, "voice"));
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return text() == "No access to the microphone"; }));
  // A second refusal replaces the message shown.
  EXPECT_FALSE(holder.ensure(AppPermission::camera, "video_note"));
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return text() == "No access to the camera"; }));
  // Counts the messages raised, not those on screen: two refusals give 2, though the second took
  // the place of the first.
  EXPECT_EQ(holder.offSerial(), 2);
  for (const bool dark : {false, true}) {
    theme->setDark(dark);
    EXPECT_TRUE(harness.saveCheckedPng(dark ? "permission-off-dark" : "permission-off-light", {"snack-bar-text"}));
  }
  // The lock screen covers it: locking takes it away, and none opens while locked.
  QTemporaryDir dir;
  MemoryKeychain keychain;
  AppLockController lock(orlind::testing::openTestPreferences(dir), PasscodeStore(keychain, "k"),
                         std::make_shared<testing::InstantHasher>(), std::make_shared<NoBiometricUnlock>(),
                         [] { return QDateTime::currentDateTime(); });
  bool enabled = false;
  lock.enable("2580", [&](QString) { enabled = true; });
  // Enabling reports back through a callback and leaves the app unlocked. The wait covers both, so
  // that the lock is settled before the scene gets it.
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return enabled && !lock.locked(); }));
  scope.lend(appLockProvider, lock);
  // Lending an open lock must not disturb the message that is already up.
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return text() == "No access to the camera"; }));
  lock.lock();
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return text().isEmpty(); }));
  // Locking clears the holder's state too, so the message is gone and not just covered.
  EXPECT_FALSE(holder.offShown());
  // While locked, a refusal is still answered and recorded in the holder, but the bar stays
  // closed: `offShown` is true and no text is visible.
  EXPECT_FALSE(holder.ensure(AppPermission::camera, "video_note"));
  EXPECT_TRUE(holder.offShown());
  EXPECT_TRUE(text().isEmpty());
  bool unlocked = false;
  lock.unlock("2580", [&](UnlockResult) { unlocked = true; });
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return unlocked && !lock.locked(); }));
  EXPECT_FALSE(holder.ensure(AppPermission::camera, "video_note"));
  ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return text() == "No access to the camera"; }));

  // Settings opens the system's settings once and takes the message away.
  QQuickItem* action = nullptr;
  // The button is found by its base class and its label, which ties this search to the English
  // catalogue set above.
  for (QQuickItem* i : harness.window()->contentItem()->findChildren<QQuickItem*>()) {
    if (i->inherits("QQuickAbstractButton") && i->property("text").toString() == "Settings") action = i;
  }
  ASSERT_NE(action, nullptr);
  harness.click(action);
  // The refusals above came from a denied state, which does not open the settings, so the one
  // opening counted is the click's.
  EXPECT_EQ(platform->settingsOpened, 1);
  EXPECT_FALSE(holder.offShown());
  EXPECT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return text().isEmpty(); }));
  // The lock is declared after the scope and so destroyed before it. Ending the loan here keeps
  // the scope and the scene from holding a lock that is gone.
  scope.dispose(appLockProvider);
  // These tests have no fixture to do this, so the preferences opened for the lock are reset by
  // hand.
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
