/*
 * Drives finishRegistration and the phone, code and recovery page controllers without any QML. A
 * test fills the fake service and the pending state first, then attaches a controller, since
 * attaching already reads them and may start requests. Replies arrive through the event loop, so
 * each step is followed by a drain before the results are checked. Pauses and countdowns run on
 * the manual clock, which separates "answered" from "time has passed". Setting holdReplies keeps a
 * request in flight until release().
 */
#include <QCoreApplication>
#include <QEventLoop>

#include "features/onboarding/code_page_controller.h"
#include "features/onboarding/phone_page_controller.h"
#include "features/onboarding/recovery_page_controller.h"
#include "l10n/qstring_print.h"
#include "onboarding_fixture.h"

namespace orlind::app::onboarding {
namespace {

using testing::failureOf;

// Several passes, because handling one reply may queue the next step, which a single pass could
// miss. The manual clock stands still meanwhile, so no pause or countdown runs out here.
void drain() {
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class FinishRegistration : public testing::OnboardingFixture {};

TEST_F(FinishRegistration, SetsTheRestoreAndProfileFlagsBeforeSigningIn) {
  struct Case {
    bool existed, sameDevice;
    bool restore, profile;
  } cases[] = {
      {false, false, false, true},  // a new account sets up its profile
      {true, false, true, true},    // an existing account on a new device restores, and is
                                    // asked for its profile unless the restore brings it
      {true, true, false, false},   // its earlier device here was kept
  };
  for (const auto& c : cases) {
    services().restorePending.set(false);
    services().account.signOut();
    pendingCode("+493012345678", 60);
    const auto credentials =
        FakeRegistration::credentialsFor("+493012345678", c.existed, c.sameDevice);
    // The restore from the contacts, which the messenger starts when it opens.
    const QString peersKey = restorePendingKey(credentials.userId, credentials.deviceId);
    // The flag is stored per user and device, so one left by an earlier round could pass for this
    // round's.
    services().prefs->remove(peersKey);
    // The redirect must see the flags at the first change of the account.
    std::optional<bool> restoreAtSignIn, profileAtSignIn, peersAtSignIn;
    // The values are copied inside the signal, because a check after the drain could not tell
    // whether the flags were set before or after the sign-in. If the signal never came the
    // optionals would stay empty, and an empty optional equals neither true nor false, so the
    // comparisons below would fail.
    auto conn = QObject::connect(&services().account, &AccountNotifier::accountChanged, [&] {
      restoreAtSignIn = services().restorePending.value();
      profileAtSignIn = services().profileSetupPending.value();
      peersAtSignIn = services().prefs->getBool(peersKey).value_or(false);
    });
    std::optional<Done> done;
    finishRegistration(services(), "+493012345678", credentials, [&](Done d) { done = d; });
    drain();
    // The handler holds references to this round's locals, and the next round's signOut() may
    // change the account again, so it must be cut off before they go out of scope.
    QObject::disconnect(conn);
    // The outer optional tells that the callback ran, the inner value that it reported success.
    ASSERT_TRUE(done && *done);
    EXPECT_EQ(restoreAtSignIn, c.restore) << c.existed << c.sameDevice;
    EXPECT_EQ(peersAtSignIn, c.restore) << c.existed << c.sameDevice;
    EXPECT_EQ(profileAtSignIn, c.profile) << c.existed << c.sameDevice;
    EXPECT_EQ(services().account.account()->phone, "+493012345678");
    EXPECT_FALSE(services().pendingCode.value().has_value());
  }
}

// A new account is the case that sets the profile flag, as the first row of the table above shows,
// so finding it false here means that the failure took it back. The pending code and the source
// code stay for another try.
TEST_F(FinishRegistration, AFailedSignInClearsTheProfileFlagAndKeepsThePendingCode) {
  services().pendingSrc.setTyped("summer-24");
  pendingCode("+493012345678", 60);
  fake().signInFailure = failureOf(AccountErrorKind::server);
  std::optional<Done> done;
  finishRegistration(services(), "+493012345678",
                     FakeRegistration::credentialsFor("+493012345678", false, false),
                     [&](Done d) { done = d; });
  drain();
  ASSERT_TRUE(done.has_value());
  EXPECT_FALSE(done->has_value());
  EXPECT_FALSE(services().profileSetupPending.value());
  EXPECT_FALSE(services().account.signedIn());
  EXPECT_TRUE(services().pendingCode.value().has_value());
  EXPECT_EQ(services().pendingSrc.codeText(), "summer-24");
}

class CodePage : public testing::OnboardingFixture {
 protected:
  void SetUp() override {
    OnboardingFixture::SetUp();
    onboarded();
    // The pending code must be there before the page attaches, as its countdown starts from it: 10
    // s here.
    pendingCode("+493012345678", 10);
    _page = std::make_unique<CodePageController>();
    _page->attach(services());
  }
  void TearDown() override {
    // The page works on services that the scope owns, so it goes before the base class disposes of
    // the scope.
    _page.reset();
    OnboardingFixture::TearDown();
  }
  std::unique_ptr<CodePageController> _page;
};

// The page counts whole seconds, so the resend is offered up to a second early: after 400 + 9000
// ms the resend time is still 600 ms away, yet the count is 0. The argument of resend() reaches
// the service as the second half of the recorded request.
TEST_F(CodePage, CountsDownEverySecondAndOffersTheResendWhenNoWholeSecondIsLeft) {
  EXPECT_EQ(_page->secondsLeft(), 10);
  _clock->advance(400);
  EXPECT_EQ(_page->secondsLeft(), 9);  // 9.6 s left
  _clock->advance(9000);
  EXPECT_EQ(_page->secondsLeft(), 0);  // 0.6 s left
  EXPECT_TRUE(_page->canResend());
  _page->resend(true);
  drain();
  EXPECT_EQ(fake().codeRequests.back(), std::make_pair(QString("+493012345678"), true));
  EXPECT_EQ(_page->secondsLeft(), 60);  // the new pending code restarts the countdown
  EXPECT_EQ(_page->note(), "We sent a code to +493012345678");
}

TEST_F(CodePage, TheSixthDigitConfirmsOnceAndASeventhIsNotTaken) {
  // Holding the reply keeps the page busy, so that the extra confirm() below meets a running
  // request.
  fake().holdReplies = true;
  _page->setCode("12345");
  EXPECT_TRUE(fake().registered.empty());
  // Goes from five to seven digits in one step, as a paste would: the text is cut to six before it
  // is sent.
  _page->setCode("1234567");
  EXPECT_EQ(_page->code(), "123456");
  drain();
  ASSERT_EQ(fake().registered.size(), 1u);
  EXPECT_TRUE(_page->busy());
  _page->confirm();  // busy: ignored
  EXPECT_EQ(fake().registered.size(), 1u);
  EXPECT_EQ(fake().registered[0].code, "123456");
  EXPECT_TRUE(fake().registered[0].pin.isEmpty());
}

TEST_F(CodePage, APinAccountAsksForThePinThenForgotPinStoresTheApprovalTicket) {
  // With a PIN on the number, a right code alone is not enough. The first registration comes back
  // asking for the PIN, and the page shows the PIN field without treating that answer as an error.
  fake().numbers["+493012345678"] = {.pin = "1234"};
  _page->setCode("123456");
  drain();
  EXPECT_TRUE(_page->pinNeeded());
  EXPECT_TRUE(_page->error().isEmpty());
  EXPECT_TRUE(_page->pinError().isEmpty());
  EXPECT_FALSE(_page->canResend());

  _page->setPin("12");
  // A PIN that is too short is stopped in the page, so the one recorded registration is still that
  // of the code.
  _page->confirm();
  EXPECT_EQ(_page->pinError(), "At least 4 digits");
  EXPECT_EQ(fake().registered.size(), 1u);  // nothing sent

  // A wrong PIN empties only its own field. The code is kept, because the next confirm() sends it
  // again together with the new PIN.
  _page->setPin("9999");
  _page->confirm();
  drain();
  EXPECT_EQ(_page->pinError(), "Wrong PIN. 2 more tries before a pause.");
  EXPECT_TRUE(_page->pin().isEmpty());
  EXPECT_EQ(_page->code(), "123456");  // the code stays

  // The argument means that the PIN is forgotten: the request goes out with no PIN, and the
  // service answers with a ticket that has to be approved. The page stores that ticket before the
  // recovery page takes over.
  _page->confirm(true);
  drain();
  EXPECT_TRUE(fake().registered.back().forgotPin);
  EXPECT_TRUE(fake().registered.back().pin.isEmpty());
  ASSERT_TRUE(fake().storedTicket.has_value());
  EXPECT_TRUE(fake().storedTicket->approval);
  EXPECT_EQ(fake().storedTicket->phone, "+493012345678");
  EXPECT_EQ(router().location(), "/register/recovery");
}

// Busy has to end with the failure, or the next confirm() would be ignored. The emptied field lets
// the user type a whole new code.
TEST_F(CodePage, AWrongCodeClearsTheFieldAndShowsItsError) {
  _page->setCode("000000");
  drain();
  EXPECT_EQ(_page->error(), "Wrong or expired code. Check it or ask for a new one.");
  EXPECT_TRUE(_page->code().isEmpty());
  EXPECT_FALSE(_page->busy());
}

class RecoveryPage : public testing::OnboardingFixture {
 protected:
  void SetUp() override {
    OnboardingFixture::SetUp();
    onboarded();
  }
  // Kept apart from SetUp so that a test can store a ticket and queue answers first. A second call
  // destroys the previous page before the new one attaches, so two pages do not check at the same
  // time.
  void open() {
    _page = std::make_unique<RecoveryPageController>();
    _page->attach(services());
    drain();
  }
  void TearDown() override {
    _page.reset();
    OnboardingFixture::TearDown();
  }
  // Reads _fake directly, so fake() or open() must have been called before.
  size_t checks() const { return _fake->recoveryChecks.size(); }
  std::unique_ptr<RecoveryPageController> _page;
};

TEST_F(RecoveryPage, TheLiveWaitBacksOffOnFailuresAndAnAnswerResetsThePause) {
  fake().storedTicket = ticket(true);
  // The answers are taken in the order they are queued: checks 1 to 7 fail, check 8 is answered
  // "pending" and check 9 fails again.
  for (int i = 0; i < 7; ++i)
    fake().recoveryAnswers.push_back(std::unexpected(failureOf(AccountErrorKind::network)));
  fake().recoveryAnswers.push_back(RecoveryStatus{});  // pending: asked again at once
  fake().recoveryAnswers.push_back(std::unexpected(failureOf(AccountErrorKind::network)));
  open();
  ASSERT_EQ(checks(), 1u);
  EXPECT_TRUE(fake().recoveryChecks[0]);  // a waiting check
  EXPECT_TRUE(_page->error().isEmpty());  // network errors of the live wait are silent
  // Each pause is tried from both sides: one millisecond short of it nothing may be asked, and the
  // last millisecond brings the next check. For the first pause that is 999 ms, then 1 ms. After
  // 32 s the pause settles at 30 s.
  for (int pause : {1, 2, 4, 8, 16, 32, 30}) {
    const size_t before = checks();
    _clock->advance(pause * 1000 - 1);
    drain();
    EXPECT_EQ(checks(), before) << pause;
    _clock->advance(1);
    drain();
    EXPECT_GT(checks(), before) << pause;
  }
  // The seventh failure's pause ran out: the pending answer came at once, so the next check
  // waits a second, and fails.
  EXPECT_EQ(checks(), 8u);
  _clock->advance(999);
  drain();
  EXPECT_EQ(checks(), 8u);
  _clock->advance(1);
  drain();
  EXPECT_EQ(checks(), 9u);
  // Had the answer to check 8 not reset the pause, the failure of check 9 would leave it at 30 s.
  EXPECT_EQ(_page->livePauseS(), 1);
  EXPECT_GT(_clock->pending(), 0u);  // the next pause is running
}

TEST_F(RecoveryPage, TheLiveWaitAsksAgainAtOnceAfterAHeldCheckButNotAfterAnAtOnceAnswer) {
  fake().storedTicket = ticket(true);  // every check answers "pending"
  open();
  // A service that answers the waiting check at once is asked once a second, no more.
  for (size_t n : {1u, 2u, 3u}) {
    EXPECT_EQ(checks(), n);
    _clock->advance(999);
    drain();
    EXPECT_EQ(checks(), n);
    // Switched on just before the third round's last millisecond: the third check has been
    // answered by then, so the fourth is the first to be held.
    fake().holdReplies = n == 3;
    _clock->advance(1);
    drain();
  }
  // The fourth check is held by the service for 20 s; its answer is followed at once.
  ASSERT_EQ(checks(), 4u);
  ASSERT_EQ(fake().held(), 1u);
  _clock->advance(20'000);
  drain();
  EXPECT_EQ(checks(), 4u);
  fake().holdReplies = false;
  // The clock does not move between this release and the fifth check, which shows that no pause
  // was put in. The check had already taken 20 s, so asking again at once cannot turn into a rapid
  // loop.
  fake().release();
  drain();
  EXPECT_EQ(checks(), 5u);
  EXPECT_TRUE(_page->waiting());
}

TEST_F(RecoveryPage, TheMinuteTimerChecksARecoveryTicketButNotDuringARunningCheck) {
  fake().storedTicket = ticket(false);
  // This holds the ticket read as well, so the first release() below only hands over the ticket,
  // and the check that follows is held in its turn.
  fake().holdReplies = true;
  open();
  fake().release();  // the ticket read
  drain();
  ASSERT_EQ(checks(), 1u);  // checked at once on entry
  EXPECT_FALSE(fake().recoveryChecks[0]);
  EXPECT_TRUE(_page->busy());
  // The minute tick falls into a running check and is dropped, not queued: after the release the
  // count stays at 1 until the next tick.
  _clock->advance(60'000);
  drain();
  EXPECT_EQ(checks(), 1u);  // still busy
  fake().release();
  drain();
  EXPECT_FALSE(_page->busy());
  _clock->advance(60'000);
  drain();
  // The second check is held too, but a check is counted when it is asked, not when it is
  // answered.
  EXPECT_EQ(checks(), 2u);
}

TEST_F(RecoveryPage, TheMinuteTimerNeverChecksAnApprovalTicket) {
  fake().storedTicket = ticket(true);
  fake().holdReplies = true;
  open();
  fake().release();
  drain();
  ASSERT_EQ(checks(), 1u);  // the live wait's check, held
  // Five minute ticks pass while the live wait's own check is held, so any further check would
  // have to come from the minute timer.
  _clock->advance(5 * 60'000);
  drain();
  EXPECT_EQ(checks(), 1u);
}

// A ticket without approval is checked on entry, so open() alone carries each answer through.
// Cancelled, not found and done all end the request and delete the ticket, but only "cancelled"
// sets the page's flag and only "done", which brings credentials, signs in. None of them counts as
// an error, not even the failure "not found".
TEST_F(RecoveryPage, TheRequestEndingDeletesTheTicket) {
  struct Case {
    const char* name;
    Result<RecoveryStatus> answer;
    bool cancelled;
    bool signedIn;
  } cases[] = {
      {"cancelled", RecoveryStatus{RecoveryState::cancelled, 0, {}}, true, false},
      {"not found", std::unexpected(failureOf(AccountErrorKind::notFound)), false, false},
      {"done",
       RecoveryStatus{RecoveryState::done, 0,
                      FakeRegistration::credentialsFor("+493012345678", true, true)},
       false, true},
  };
  for (const auto& c : cases) {
    services().account.signOut();
    fake().storedTicket = ticket(false);
    // Replaces the whole queue, so nothing left over from an earlier round can answer this one.
    fake().recoveryAnswers = {c.answer};
    open();
    EXPECT_FALSE(fake().storedTicket.has_value()) << c.name;
    EXPECT_EQ(_page->cancelled(), c.cancelled) << c.name;
    EXPECT_EQ(services().account.signedIn(), c.signedIn) << c.name;
    EXPECT_TRUE(_page->error().isEmpty()) << c.name;
  }
}

// A server failure says nothing about the request itself, so the ticket is kept for a later check.
// Here the error is shown, unlike the network errors of the live wait.
TEST_F(RecoveryPage, AServerErrorIsShownAndTheTicketStays) {
  fake().storedTicket = ticket(false);
  fake().recoveryAnswers = {std::unexpected(failureOf(AccountErrorKind::server))};
  open();
  EXPECT_EQ(_page->error(), "Something went wrong on the server. Try again later.");
  EXPECT_TRUE(fake().storedTicket.has_value());
  EXPECT_TRUE(_page->hasTicket());
}

}  // namespace
}  // namespace orlind::app::onboarding

namespace orlind::app::onboarding {
namespace {

// Works as drain() does. Both unnamed namespaces of this file are one and the same, so a second
// function named drain() would be a redefinition.
void drainAll() {
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class PhonePage : public testing::OnboardingFixture {
 protected:
  void SetUp() override {
    OnboardingFixture::SetUp();
    onboarded();
  }
  // The test holds the page as a local, so it is destroyed when the test body ends, before
  // TearDown disposes of the scope.
  std::unique_ptr<PhonePageController> open() {
    auto page = std::make_unique<PhonePageController>();
    page->attach(services());
    drainAll();
    return page;
  }
};

// The number is first sent without a code. Success signs in, a refusal that calls for a code leads
// to the code page and requests one, and any other refusal here stays on the page with its text.
TEST_F(PhonePage, TheFirstAnswerDecidesBetweenSignedInACodeAndAnError) {
  struct Case {
    const char* name;
    std::optional<AccountErrorKind> refusal;  // none: registered at once
    const char* location;
    const char* error;
  } cases[] = {
      {"new number", std::nullopt, "/profile-setup", ""},
      {"already registered", AccountErrorKind::alreadyRegistered, "/register/code", ""},
      {"code insisted on", AccountErrorKind::wrongCode, "/register/code", ""},
      {"not allowed", AccountErrorKind::notAllowed, "/register/phone",
       "This number cannot register: Orlind is in a closed test."},
  };
  for (const auto& c : cases) {
    services().account.signOut();
    services().profileSetupPending.set(false);
    // The round before may have left the router on another page, and the "not allowed" case
    // expects it not to move.
    router().go("/register/phone");
    fake().codeRequests.clear();
    if (c.refusal) fake().nextRegisterFailure = testing::failureOf(*c.refusal);
    auto page = open();
    // The leading 0 is dropped and +49 put in front, which gives +493012345678.
    page->setPhone("030 1234 5678");  // national, read in the region (DE)
    page->submit();
    drainAll();
    EXPECT_EQ(fake().registered.back().phone, "+493012345678") << c.name;
    EXPECT_TRUE(fake().registered.back().code.isEmpty()) << c.name;
    EXPECT_EQ(router().location(), c.location) << c.name;
    EXPECT_EQ(page->error(), c.error) << c.name;
    EXPECT_FALSE(page->busy()) << c.name;
    const bool asked = QString(c.location) == "/register/code";
    EXPECT_EQ(fake().codeRequests.size(), asked ? 1u : 0u) << c.name;
    if (asked) {
      ASSERT_TRUE(services().pendingCode.value().has_value());
      // The clock has not moved since the request, so the resend time is exactly 60 s ahead.
      EXPECT_EQ(services().pendingCode.value()->resendAtMs,
                _clock->now().toMSecsSinceEpoch() + 60'000);
    }
    // No round may find the number known from an earlier one.
    fake().numbers.clear();
  }
}

TEST_F(PhonePage, AnUnreadableNumberIsRefusedInPlaceAndTypingClearsTheError) {
  auto page = open();
  EXPECT_EQ(page->phone(), "+49 ");  // the region's dialling code prefilled
  // The plus rules out a national reading even though the region is known, and no country code
  // starts with 0.
  page->setPhone("+0 12");
  page->submit();
  drainAll();
  EXPECT_TRUE(fake().registered.empty());
  EXPECT_EQ(page->error(),
            "Enter the number in international form: + and the country code, e.g. +1 201 555 0123");
  page->setPhone("+0 123");
  EXPECT_TRUE(page->error().isEmpty());
}

TEST_F(PhonePage, APendingCodeOrAStoredTicketComesFirst) {
  pendingCode("+15125550123", 30);
  auto page = open();
  EXPECT_EQ(page->phone(), "+15125550123");  // not overwritten by the dialling code
  // The pending code is still set when the second page opens, so a stored ticket goes before it.
  fake().storedTicket = ticket(false);
  auto again = open();
  EXPECT_EQ(router().location(), "/register/recovery");
}

// Upper case is lowered, and characters other than letters, digits and hyphens are left out of the
// field. A misplaced hyphen stays visible, since "ab-" may be on its way to "ab-c", but nothing is
// kept for it. The rows run on one page, so "a" also shows that an invalid text drops the
// "summer-24" kept before it.
TEST_F(PhonePage, TheSourceCodeIsLowerCasedAndKeptOnlyWhenValid) {
  auto page = open();
  struct Case {
    const char* typed;
    const char* shown;
    const char* kept;
  } cases[] = {
      {"Summer-24", "summer-24", "summer-24"},
      {"a", "a", ""},
      {"ab--cd", "ab--cd", ""},
      {"-ab", "-ab", ""},
      {"ab-", "ab-", ""},
      {"tg_channel w1!", "tgchannelw1", "tgchannelw1"},
  };
  for (const auto& c : cases) {
    page->setSrcCode(c.typed);
    EXPECT_EQ(page->srcCode(), c.shown) << c.typed;
    EXPECT_EQ(services().pendingSrc.codeText(), c.kept) << c.typed;
  }
}

}  // namespace
}  // namespace orlind::app::onboarding
