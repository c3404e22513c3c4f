// The account protection screens in the root view: the settings card leads to
// the page, the PIN is set, changed and turned off through the state holder,
// and the app-wide host raises the alert of a waiting move or sign-in and the
// banner of an attempt, remembering what was acknowledged.

#include <gtest/gtest.h>

#include "chats/demo_root_view.h"
#include "shell/platform/keychain.h"
#include "data/account/account_notifier.h"
#include "data/account_security.h"
#include "data/account/secure_storage.h"
#include "data/account/account_state.h"
#include "features/settings/account_security_alerts.h"
#include "security/security_fakes.h"

namespace orlind::app::testing {
namespace {

// Drives the real pages by item name, with only the account's service replaced. A test scripts the
// service's state, has the holder reload it, and then reads texts, the alerts' mode and the stored
// marks, or presses buttons and checks which calls reached the service. What gets raised depends
// on how the times in the state compare with two marks kept in the preferences, one for seen
// notices and one for acknowledged requests. Times are therefore written as offsets from one base.
constexpr qint64 kT = 1'800'000'000'000;

class SecurityScreens : public DemoRootView {
 protected:
  void SetUp() override {
    _scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    _scope.overrideWith<AccountSecurityApiHolder>(accountSecurityApiProvider, [this](ProviderScope&) {
      // Whatever opening is passed in, the same service comes back, so the test's pointer keeps
      // steering the one the app uses.
      return std::make_unique<AccountSecurityApiHolder>([this](const std::optional<MessengerOpening>&) { return api; });
    });
    DemoRootView::SetUp();
  }
  AccountSecurityNotifier& security() { return _scope.read(accountSecurityProvider); }
  AccountSecurityAlerts& alerts() { return _scope.read(accountSecurityAlertsProvider); }
  // The service's state changes and the app hears of it.
  void serviceSays(const AccountSecurity& s) {
    // The state goes in first, because the reload answers with whatever the field holds at that
    // moment. Draining then lets the screens follow.
    api->state = s;
    security().reload();
    drain();
  }
  // The editable item is looked up as the field's name plus "-input". The text is set as a
  // property and replaces what was there, so no key presses are involved.
  void typeInto(const QString& field, const QString& text) {
    QQuickItem* input = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (input = shown(field + "-input")) != nullptr; }));
    input->setProperty("text", text);
  }
  // Takes four pictures: wide and narrow, each in light and dark, named like
  // "pin-setup-narrow-dark". It ends light and wide again, so the steps after it find the layout
  // they started with.
  void pngs(const QString& name, const QStringList& mustShow) {
    AppRouter& router = _scope.read(routerProvider);
    for (const bool narrow : {false, true}) {
      _harness->window()->resize(narrow ? 360 : 900, 760);
      // The resize reaches the router with a delay. A picture taken earlier could still show the
      // other layout.
      ASSERT_TRUE(QmlHarness::waitFor([&] { return router.narrowShell() == narrow; }));
      drain();
      for (const QString& mode : {QString("light"), QString("dark")}) {
        useTheme(mode);
        EXPECT_TRUE(_harness->saveCheckedPng(
            QString("%1-%2-%3").arg(name, narrow ? "narrow" : "wide", mode), mustShow));
      }
    }
    useTheme("light");
    _harness->window()->resize(900, 760);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !router.narrowShell(); }));
    drain();
  }

  // Made with the fixture, so a test can script the state before it loads a page.
  std::shared_ptr<ScriptedSecurityApi> api = std::make_shared<ScriptedSecurityApi>();
};

TEST_F(SecurityScreens, TheCardLeadsToThePageWhereThePinIsSetChangedAndTurnedOff) {
  api->state.notices = {{SecurityNoticeKind::pinWrong, kT - 1000, "  "},
                        {SecurityNoticeKind::other, kT - 2000, "x"},
                        {SecurityNoticeKind::loginApproval, kT - 3000, "Tab S9"}};
  _prefs->setInt(AccountSecurityAlerts::kSeenKey, kT);  // seen: no banner over the page
  load("/settings");
  ASSERT_TRUE(showing("settings-security"));
  EXPECT_EQ(textOf("settings-security-subtitle"), "PIN is off");
  press("settings-security");
  ASSERT_TRUE(showing("account-security-page"));
  EXPECT_EQ(textOf("g1-pin-state"), "PIN is off");
  EXPECT_EQ(textOf("g1-set-pin"), "Set a PIN");
  // With no PIN set there is nothing to turn off, so the button is absent.
  EXPECT_EQ(shown("g1-remove-pin"), nullptr);
  // Blank device names read "unknown device"; a kind without words of its own reads "PIN changed".
  EXPECT_EQ(textOf("g1-notice-0-text"), "Wrong PIN on “unknown device”");
  EXPECT_EQ(textOf("g1-notice-1-text"), "PIN changed");
  EXPECT_EQ(textOf("g1-notice-2-text"), "“Tab S9” asked to sign in");
  pngs("account-security", {"g1-pin-state", "g1-set-pin", "system-update-note"});

  press("g1-set-pin");
  ASSERT_TRUE(showing("pin-setup-page"));
  const auto saveWith = [&](const QString& pin, const QString& again) {
    typeInto("g1-pin-new", pin);
    typeInto("g1-pin-repeat", again);
    press("g1-pin-save");
  };
  // The two entries match, so only the length can be at fault. The next pair is long enough and
  // differs in the last digit, which isolates the other message.
  saveWith("123", "123");
  EXPECT_EQ(textOf("g1-pin-repeat-error"), "At least 4 digits");
  saveWith("1234", "1235");
  EXPECT_EQ(textOf("g1-pin-repeat-error"), "The PINs don't match");
  // Both were refused by the form itself, before the service was asked.
  EXPECT_TRUE(api->calls.filter("setPin").isEmpty());
  pngs("pin-setup", {"g1-pin-save"});

  // A failure is shown and the page stays.
  api->failChanges = true;
  saveWith("246810", "246810");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return textOf("g1-pin-repeat-error") == "Couldn't reach the server. Try again."; }))
      << textOf("g1-pin-repeat-error").toStdString() << " " << api->calls.join(",").toStdString();
  EXPECT_NE(shown("pin-setup-page"), nullptr);
  api->failChanges = false;
  saveWith("246810", "246810");
  ASSERT_TRUE(showing("account-security-page"));
  // Saving returns to the security page, not to the settings above it.
  EXPECT_EQ(_scope.read(routerProvider).location(), "/settings/security");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("snack-bar-text") == "PIN saved"; }));
  EXPECT_EQ(textOf("g1-pin-state"), "PIN is on");
  EXPECT_EQ(textOf("g1-set-pin"), "Change PIN");

  // Changing goes through the same form.
  press("g1-set-pin");
  ASSERT_TRUE(showing("pin-setup-page"));
  saveWith("13579", "13579");
  ASSERT_TRUE(showing("account-security-page"));
  // The service notes a call before it decides to fail, so 246810 appears twice: the failed try
  // and the repeat. The two entries the form refused are missing.
  EXPECT_EQ(api->calls.filter("setPin"), (QStringList{"setPin 246810", "setPin 246810", "setPin 13579"}));

  press("g1-remove-pin");
  ASSERT_TRUE(showing("g1-remove-pin-dialog"));
  press("g1-remove-pin-confirm");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return textOf("g1-pin-state") == "PIN is off"; }));
  EXPECT_EQ(textOf("snack-bar-text"), "PIN turned off");
  // Opening the dialog sends nothing; the single call comes from the confirm button.
  EXPECT_EQ(api->calls.filter("removePin").size(), 1);
}

TEST_F(SecurityScreens, AFailedFirstLoadShowsTheErrorOverTheDefaults) {
  load("/settings/security");
  // Drops the value that opening the page may have loaded. Without this the failure below would
  // count as a later one and show no error.
  security().clear();  // as after a sign-in whose first load fails
  api->failLoads = true;
  security().reload();
  ASSERT_TRUE(showing("security-error"));
  EXPECT_EQ(textOf("security-error"), "Couldn't reach the server. Try again.");
  // With no value to show, the page falls back to the defaults beside the error.
  EXPECT_EQ(textOf("g1-pin-state"), "PIN is off");
  // A later failure over a known value hides nothing.
  api->failLoads = false;
  api->state.pinSet = true;
  security().reload();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("security-error") == nullptr; }));
  api->failLoads = true;
  security().reload();
  drain();
  EXPECT_EQ(shown("security-error"), nullptr);
  // The last good value stays on the page; falling back to the defaults would read "PIN is off".
  EXPECT_EQ(textOf("g1-pin-state"), "PIN is on");
}

TEST_F(SecurityScreens, FirstLookCountsAsSeenThenAttemptsRaiseTheBanner) {
  // Before this device first saw the state: nothing is raised for it.
  api->state.notices = {{SecurityNoticeKind::registrationAttempt, kT, "Old"}};
  api->state.recoveries = {{kT - 5, false, {}, kT + 1, "Before"}};
  load("/chats");
  // With the mark gone, the next reload counts as this device's first look.
  _prefs->remove(AccountSecurityAlerts::kSeenKey);
  security().reload();
  drain();
  EXPECT_EQ(alerts().mode(), "");
  EXPECT_EQ(_prefs->getInt(AccountSecurityAlerts::kSeenKey), kT);
  // The acknowledged mark stands at kT, past the waiting request's kT - 5, so that request raises
  // no overlay either.
  EXPECT_EQ(_prefs->getInt(AccountSecurityAlerts::kAckKey), kT);

  // A new sign-in elsewhere alone raises nothing; a wrong PIN does.
  AccountSecurity s = api->state;
  // New notices go in at the front, as the list runs newest first.
  s.notices.insert(s.notices.begin(), {SecurityNoticeKind::newLogin, kT + 10, "N"});
  serviceSays(s);
  // Being newer than the seen mark is not enough: this notice is at kT + 10 against a mark of kT,
  // and its kind keeps it quiet.
  EXPECT_EQ(alerts().mode(), "");
  s.notices.insert(s.notices.begin(), {SecurityNoticeKind::pinWrong, kT + 20, "P"});
  serviceSays(s);
  ASSERT_TRUE(showing("g1-attempt-banner"));
  // The button's words follow the PIN: an offer to set one while it is off, "Details" once it is
  // on.
  EXPECT_EQ(textOf("g1-attempt-details"), "Set a PIN");
  EXPECT_EQ(textOf("g1-attempt-text"),
            "Someone entered your number on another phone. Without the code from your SMS they can't get in.");
  pngs("security-attempt-banner", {"g1-attempt-banner", "g1-attempt-ok"});

  // "OK" marks every notice listed now as seen; the banner comes back only for a newer one.
  press("g1-attempt-ok");
  EXPECT_EQ(alerts().mode(), "");
  // The mark moves to the newest notice listed, kT + 20. The next one, at kT + 30, is past it and
  // raises the banner again.
  EXPECT_EQ(_prefs->getInt(AccountSecurityAlerts::kSeenKey), kT + 20);
  s.pinSet = true;
  s.notices.insert(s.notices.begin(), {SecurityNoticeKind::registrationAttempt, kT + 30, "R"});
  serviceSays(s);
  ASSERT_TRUE(showing("g1-attempt-banner"));
  EXPECT_EQ(textOf("g1-attempt-details"), "Details");
  press("g1-attempt-details");
  EXPECT_EQ(alerts().mode(), "");
  EXPECT_EQ(_scope.read(routerProvider).location(), "/settings/security");
}

TEST_F(SecurityScreens, TheOverlayShowsTheLaterMoveAndOneAcknowledgementClearsBoth) {
  // A stored zero differs from a missing mark: it is no first look, and every request here is
  // later than it.
  _prefs->setInt(AccountSecurityAlerts::kSeenKey, 0);
  _prefs->setInt(AccountSecurityAlerts::kAckKey, 0);
  api->state.recoveries = {{kT + 200, false, {}, kT + 7 * 86'400'000LL, "First"},
                           {kT + 100, false, {}, kT + 7 * 86'400'000LL, "Second"}};
  load("/chats");
  security().reload();
  ASSERT_TRUE(showing("g1-recovery-overlay"));
  // Of the two, the card shows the one listed last, which has the smaller time, kT + 100.
  EXPECT_EQ(alerts().item()["deviceName"], "Second");
  EXPECT_TRUE(textOf("g1-recovery-alert-text").startsWith("On “Second” someone asked to move"));
  EXPECT_EQ(textOf("g1-not-me"), "It's not me — stop it");
  pngs("security-move-overlay", {"g1-recovery-alert", "g1-its-me"});

  press("g1-its-me");
  EXPECT_EQ(alerts().mode(), "");
  // The mark takes the larger time, kT + 200, though the card showed the request at kT + 100. With
  // the smaller one, "First" would come up next.
  EXPECT_EQ(_prefs->getInt(AccountSecurityAlerts::kAckKey), kT + 200);
  EXPECT_TRUE(api->calls.filter("cancel").isEmpty());  // the move goes on
}

TEST_F(SecurityScreens, ASignInIsApprovedOrStoppedFromTheOverlay) {
  _prefs->setInt(AccountSecurityAlerts::kSeenKey, 0);
  _prefs->setInt(AccountSecurityAlerts::kAckKey, 0);
  // A sign-in is approvable and carries a key; the moves in the other tests have neither.
  const PendingRecovery login{kT + 100, true, "ticket-1", kT + 86'400'000LL, "Laptop"};
  api->state.recoveries = {login};
  load("/chats");
  security().reload();
  ASSERT_TRUE(showing("g1-recovery-overlay"));
  EXPECT_EQ(textOf("g1-recovery-alert-title"), "Someone is signing in to your account");
  // A sign-in has no separate "It's me": its card's own button approves it.
  EXPECT_EQ(shown("g1-its-me"), nullptr);
  pngs("security-login-overlay", {"login-approve", "g1-not-me"});

  // A failed approval stays on the card, with the overlay.
  api->failChanges = true;
  press("login-approve");
  ASSERT_TRUE(showing("g1-recovery-alert-error"));
  // The overlay has to survive the failure, since the second press below needs the same button.
  EXPECT_EQ(alerts().mode(), "overlay");
  api->failChanges = false;
  press("login-approve");
  // The approved request is gone from the state the service answers with, so nothing is left to
  // raise.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return alerts().mode() == ""; }));
  EXPECT_EQ(api->calls.filter("approveLogin"), (QStringList{"approveLogin ticket-1", "approveLogin ticket-1"}));
  EXPECT_EQ(textOf("snack-bar-text"), "Done: the new device is in.");

  // Two waiting on the page: stopping either stops both.
  AccountSecurity two;
  two.recoveries = {{kT + 300, false, {}, kT + 9, "A"}, {kT + 400, false, {}, kT + 9, "B"}};
  serviceSays(two);
  // Acknowledging only closes the overlay. Both requests go on waiting, so the page still shows a
  // card, and the button pressed next belongs to it.
  press("g1-its-me");
  _scope.read(routerProvider).go("/settings/security");
  ASSERT_TRUE(showing("account-security-page"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("g1-recovery-alert") != nullptr; }));
  press("g1-not-me");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("g1-recovery-alert") == nullptr; }));
  // One call is enough, because the service clears its whole list of requests.
  EXPECT_EQ(api->calls.filter("cancel").size(), 1);
  EXPECT_EQ(textOf("snack-bar-text"), "Stopped. Your account stays here.");
}

TEST_F(SecurityScreens, SigningOutRemovesTheOverlayAtOnce) {
  _prefs->setInt(AccountSecurityAlerts::kSeenKey, 0);
  api->state.recoveries = {{kT + 100, false, {}, kT + 9, "X"}};
  load("/chats");
  security().reload();
  ASSERT_TRUE(showing("g1-recovery-overlay"));
  _scope.read(accountProvider).signOut(true);
  // The service's state still lists the request, so the overlay goes because the holder gave up
  // its value, not because of a new answer.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("g1-recovery-overlay") == nullptr; }));
  EXPECT_FALSE(security().loaded());
}

}  // namespace
}  // namespace orlind::app::testing
