// The delete-account page with its one confirmation, and the age gate around every screen.

#include "features/safety/delete_account.h"

#include <gtest/gtest.h>

#include <QTest>

#include "shell/phone_format.h"
#include "data/account/account_notifier.h"
#include "safety_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kAnnaId;

// These tests open the delete-account page over Anna's chat, answer its dialog and check the fake
// safety service's call count, the page's busy state and that the account stays signed in. The
// fake's `hold` keeps an answer back until the test calls `release`, and `fail` chooses the error
// it gives. The page is also reached through the settings, and the last test sets the age gate's
// state by hand.
class DeleteAccount : public testing::SafetyScreens {
 protected:
  void open() {
    openChat(kAnnaId);
    services().openDeleteAccount();
    ASSERT_TRUE(showing("delete-account-page"));
  }
  DeleteAccountController* page() {
    QQuickItem* p = shown("delete-account-page");
    return p ? p->property("controller").value<DeleteAccountController*>() : nullptr;
  }
  void ask() {
    press("delete-account-button");
    ASSERT_TRUE(showing("delete-account-dialog"));
  }
};

TEST_F(DeleteAccount, CancellingOrDismissingDeletesNothing) {
  open();
  EXPECT_TRUE(_harness->saveCheckedPng("delete_account_page", {"delete-account-button"}));
  ask();
  EXPECT_TRUE(_harness->saveCheckedPng("delete_account_dialog",
                                       {"delete-account-cancel", "delete-account-confirm"}));
  press("delete-account-cancel");
  EXPECT_TRUE(gone("delete-account-dialog"));
  ask();
  // Escape has to count as a cancel, so it is followed by the same checks as the button.
  QTest::keyClick(_harness->window(), Qt::Key_Escape);
  EXPECT_TRUE(gone("delete-account-dialog"));
  // Pending work gets time to finish first, since a deletion that started late would otherwise be
  // missed by the count of 0.
  settle();
  EXPECT_EQ(safety().deletionCalls, 0);
  EXPECT_TRUE(enabled("delete-account-button"));
  EXPECT_FALSE(page()->busy());
  EXPECT_TRUE(_scope.read(accountProvider).signedIn());
}

TEST_F(DeleteAccount, TheConfirmationNamesTheAccountsNumberOrNone) {
  open();
  // The test profile's account has no number.
  ASSERT_TRUE(_scope.read(accountProvider).account()->phone.isEmpty());
  ask();
  EXPECT_EQ(textOf("delete-account-dialog"),
            "The account  and all your chats will be deleted. This cannot be undone.");
}

class DeleteAccountWithPhone : public DeleteAccount {
 protected:
  // The number goes into the preferences before the base class prepares the rest, so whatever is
  // set up there already finds it.
  QString prepare() override {
    _prefs->setString("account_phone", "+491512345678");
    return DeleteAccount::prepare();
  }
};

TEST_F(DeleteAccountWithPhone, TheConfirmationShowsTheFormattedNumber) {
  open();
  ask();
  // This local name hides the fixture's shown() for the rest of the test, so the dialog is read
  // through textOf().
  const QString shown = formatPhone("+491512345678");
  // If formatting left the number as it is, the next check could not prove that the dialog formats
  // it.
  EXPECT_NE(shown, "+491512345678");
  EXPECT_EQ(textOf("delete-account-dialog"), en().safetyDeleteConfirmBody(shown));
}

TEST_F(DeleteAccount, WhileDeletingTheButtonWaitsAndAFailureSaysWhy) {
  const std::pair<SafetyErrorKind, QString> table[] = {
      {SafetyErrorKind::network, "No internet connection. Connect and try again."},
      {SafetyErrorKind::refused, "Too many reports in a short time. Please try again later."},
      {SafetyErrorKind::failed, "Something went wrong. Please try again."},
  };
  open();
  // With the answer held back, the busy state lasts until the test releases it and can be checked
  // without a race.
  safety().hold = true;
  for (const auto& [kind, text] : table) {
    safety().fail = SafetyError{kind, "why"};
    ask();
    press("delete-account-confirm");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return page()->busy(); }));
    EXPECT_FALSE(enabled("delete-account-button"));
    EXPECT_EQ(textOf("delete-account-button"), "Deleting…");
    // A second press while busy asks nothing.
    page()->requestDelete();
    drain();
    EXPECT_EQ(shown("delete-account-dialog"), nullptr);
    ASSERT_TRUE(safety().release);
    // The exchange empties `release` before the old function runs. The check above then proves in
    // each round that a new deletion is waiting, not one left from the round before.
    std::exchange(safety().release, {})();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return snack() == text; })) << text.toStdString();
    EXPECT_FALSE(page()->busy());
    EXPECT_TRUE(enabled("delete-account-button"));
    EXPECT_TRUE(_scope.read(accountProvider).signedIn());
  }
  // Three rounds make one call each; the extra requests made while busy add none.
  EXPECT_EQ(safety().deletionCalls, 3);
}

TEST_F(DeleteAccount, TheSettingsOpenTheBlockedListAndThisPage) {
  load("/settings");
  ASSERT_TRUE(showing("settings-blocked"));
  press("settings-blocked");
  ASSERT_TRUE(showing("blocked-page"));
  // The blocked list is closed first, because the next row to press is on the settings page
  // beneath it.
  _scope.read(routerProvider).pop();
  press("settings-delete-account");
  EXPECT_TRUE(showing("delete-account-page"));
}

// The desktop build's gate is open; the panels show for a state the test sets.
TEST_F(DeleteAccount, TheAgeGateCoversTheAppOnlyWhenNotOpen) {
  openChat(kAnnaId);
  QQuickItem* host = _harness->find("AgeGateHost");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->property("gateState").toString(), "open");
  EXPECT_EQ(shown("age-gate"), nullptr);
  struct Case {
    QString state;
    bool storeButton;
    QString title;
  };
  const Case cases[] = {{"minor", false, "Orlind is for adults"},
                        {"verify", true, "Confirm your age in Google Play"}};
  for (const Case& c : cases) {
    // Setting the property stands in for the platform's answer, and drain() lets the panel follow
    // it before the checks.
    host->setProperty("gateState", c.state);
    drain();
    ASSERT_TRUE(showing("age-gate")) << c.state.toStdString();
    EXPECT_EQ(shown("chat-page"), nullptr);
    EXPECT_EQ(textOf("age-gate-title"), c.title);
    EXPECT_EQ(shown("age-gate-open-play") != nullptr, c.storeButton);
    EXPECT_TRUE(showing("age-gate-recheck"));
    EXPECT_TRUE(_harness->saveCheckedPng("age_gate_" + c.state, {"age-gate-recheck"}));
    // Checking again on this build keeps the gate the platform gave.
    press("age-gate-recheck");
  }
  host->setProperty("gateState", "open");
  drain();
  // The chat comes back without any navigation, so the gate hid the page but did not change the
  // route.
  EXPECT_TRUE(showing("chat-page"));
  EXPECT_EQ(shown("age-gate"), nullptr);
}

}  // namespace
}  // namespace orlind::app
