/*
 * Checks the plain functions behind the onboarding pages: reading phone numbers and regions,
 * rounding waits and countdowns, choosing error texts and accepting a PIN. They take their input,
 * the current time included, as arguments, so no scope, clock or event loop is needed. Most tests
 * are tables of an input and its expected result, and a row's input is printed when it fails.
 * Texts come from the English catalogue.
 */
#include <gtest/gtest.h>

#include "shell/phone_rules.h"
#include "features/onboarding/onboarding_texts.h"
#include "l10n/qstring_print.h"
#include "l10n_catalogue.h"

namespace orlind::app::onboarding {
namespace {

std::shared_ptr<const L10n> english() {
  return lookupL10nOrEnglish(L10nLocale("en"));
}

// Spaces, dots, hyphens and brackets are dropped and a leading 00 becomes a plus. What is left
// must be a plus, a first digit other than 0 and 8 to 15 digits in all.
TEST(NormalizePhone, Table) {
  struct Case {
    const char* in;
    std::optional<QString> want;
  } cases[] = {
      {"+49 30 1234 5678", "+493012345678"},
      {"0049 (30) 1234-5678", "+493012345678"},
      {"+1.512.555.0123", "+15125550123"},
      {"+1234567", std::nullopt},                // 7 digits
      {"+12345678", "+12345678"},                // 8 digits
      {"+123456789012345", "+123456789012345"},  // 15 digits
      {"+1234567890123456", std::nullopt},       // 16 digits
      {"+0123456789", std::nullopt},             // plus then 0
      {"4930123456", std::nullopt},              // no plus
      {"+49 30 12a45678", std::nullopt},         // a letter stays and fails
      {"++4930123456", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizePhone(c.in), c.want) << c.in;
}

// A number that begins with a plus is read in the strict form only. Otherwise the region supplies
// the country code: for DE, 030 12345678 loses its leading 0 and becomes +49 30 12345678. Without
// a known region there is no result.
TEST(ToE164, NationalNumbersNeedAKnownRegionAndAValidLength) {
  struct Case {
    const char* in;
    std::optional<QString> region;
    std::optional<QString> want;
  } cases[] = {
      {"+1 512 555 0123", std::nullopt, "+15125550123"},  // strict form wins
      {"030 12345678", QString("DE"), "+493012345678"},
      {"(512) 555-0123", QString("US"), "+15125550123"},
      {"030 12345678", std::nullopt, std::nullopt},  // no region
      {"12", QString("DE"), std::nullopt},           // too short for DE
      {"5125550123999999", QString("US"), std::nullopt},
      {"+0 30 1234", QString("DE"), std::nullopt},  // starts with a plus: not national
      {"", QString("DE"), std::nullopt},
      {"030 12345678", QString("XX"), std::nullopt},  // not a region
  };
  for (const auto& c : cases) EXPECT_EQ(toE164(c.in, c.region), c.want) << c.in;
}

// The tags are tried in order, and one that yields no region passes the turn on: en-XX gives
// nothing, so uk decides and the result is UA. A bare language counts only where it points to a
// country, as uk does and en does not.
TEST(RegionFromLocales, Table) {
  struct Case {
    QStringList tags;
    std::optional<QString> want;
  } cases[] = {
      {{"en-US", "de-DE"}, "US"},              // the first hit wins
      {{"de_DE"}, "DE"},                       // POSIX spelling
      {{"uk"}, "UA"},                          // Ukrainian without a country
      {{"en"}, std::nullopt},                  // no country at all
      {{"zh-Hant-TW"}, "TW"},                  // after a script
      {{"en-BU"}, "MM"},                       // a retired code
      {{"en-001", "fr-FR"}, "FR"},             // a numeric area is no region
      {{"en-XX", "uk"}, "UA"},                 // not a region of the metadata
      {{}, std::nullopt},                      // nothing known
      {{"", "-", "_", "--US"}, std::nullopt},  // damaged tags are skipped
      {{"en-us"}, "US"},                       // a lower-case country
  };
  for (const auto& c : cases)
    EXPECT_EQ(regionFromLocales(c.tags), c.want) << c.tags.join(",").toStdString();
}

TEST(DialCode, KnownRegionsOnly) {
  EXPECT_EQ(dialCodeOf("DE"), QString("+49"));
  EXPECT_EQ(dialCodeOf("US"), QString("+1"));
  EXPECT_EQ(dialCodeOf("XX"), std::nullopt);
  EXPECT_EQ(dialCodeOf(""), std::nullopt);
}

// 90 minutes are one and a half hours and read as 2 hours, and 61 s read as 2 minutes. Above the
// hour only whole minutes count, so 3659 s are 60 minutes and stay 1 hour. Zero and negative waits
// read as 1 minute.
TEST(WaitText, RoundsUpInWholeUnits) {
  const auto l10n = english();
  struct Case {
    qint64 ms;
    const char* want;
  } cases[] = {
      {90 * 60 * 1000LL, "2 hours"},
      {25 * 3600 * 1000LL, "2 days"},
      {24 * 3600 * 1000LL, "1 day"},
      {59 * 1000LL, "1 minute"},
      {0, "1 minute"},
      {400, "1 minute"},
      {-5000, "1 minute"},
      {61 * 1000LL, "2 minutes"},
      {3600 * 1000LL, "1 hour"},
      {3600 * 1000LL + 59 * 1000, "1 hour"},  // whole minutes: 60
  };
  for (const auto& c : cases) EXPECT_EQ(waitText(*l10n, c.ms), c.want) << c.ms;
}

// The arguments are the current time and the resend time in ms; a resend time already past gives
// 0, not a negative count.
TEST(ResendCountdown, DropsTheFraction) {
  EXPECT_EQ(resendSecondsLeft(0, 9600), 9);
  EXPECT_EQ(resendSecondsLeft(0, 400), 0);  // the resend buttons show
  EXPECT_EQ(resendSecondsLeft(0, 1000), 1);
  EXPECT_EQ(resendSecondsLeft(5000, 1000), 0);
}

// The step to 32 overshoots the limit once; after it the pause falls back to 30 and stays there.
TEST(LiveWait, PausesDoubleToThirtyTwoThenStayAtThirty) {
  std::vector<int> pauses;
  int p = 1;
  for (int i = 0; i < 9; ++i) {
    pauses.push_back(p);
    p = nextLiveWaitPauseS(p);
  }
  EXPECT_EQ(pauses, (std::vector<int>{1, 2, 4, 8, 16, 32, 30, 30, 30}));
}

// Sets a different number in each field, so a text built from the wrong one would show: 42 belongs
// to the wait, 2 to the tries.
AccountError err(AccountErrorKind kind) {
  AccountError e;
  e.kind = kind;
  e.retryAfterS = 42;
  e.attemptsLeft = 2;
  return e;
}

// Compares with the catalogue's own entries, so a change of wording does not break the table. A
// kind added later is covered only once it has a row here.
TEST(AccountErrorText, EveryKindHasItsText) {
  const auto l10n = english();
  using K = AccountErrorKind;
  struct Case {
    K kind;
    QString want;
  } cases[] = {
      {K::wrongCode, l10n->errWrongCode()},
      {K::rateLimited, l10n->errRateLimited(42)},
      {K::notAllowed, l10n->errNotAllowed()},
      {K::alreadyRegistered, l10n->g1AlreadyRegistered()},
      {K::invalid, l10n->errInvalid()},
      {K::network, l10n->errNetwork()},
      {K::server, l10n->errServer()},
      {K::wrongPin, l10n->g1PinWrong(2)},
      {K::pinLocked, l10n->errRateLimited(42)},  // outside the code page: a rate limit
      {K::notFound, l10n->g1RecoveryNoAccount()},
      {K::approvalNeeded, l10n->loginApprovalWaitTitle()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accountErrorText(*l10n, Failure::of(err(c.kind))), c.want) << int(c.kind);
  }
  // A failure that carries no account error falls back to the server text.
  EXPECT_EQ(accountErrorText(*l10n, Failure::other("socket closed")), l10n->errServer());
  EXPECT_EQ(l10n->errRateLimited(42), "Too many attempts. Try again in 42 s.");
}

TEST(PinErrorText, LockAndAttempts) {
  const auto l10n = english();
  const qint64 now = 1'000'000;
  AccountError locked = err(AccountErrorKind::pinLocked);
  // The lock's length is given in seconds: 10,800 s are 3 hours.
  locked.retryAfterS = 3 * 3600;
  EXPECT_EQ(pinErrorText(*l10n, Failure::of(locked), now),
            "Too many wrong PINs. Try again in 3 hours.");

  AccountError wrong = err(AccountErrorKind::wrongPin);
  EXPECT_EQ(pinErrorText(*l10n, Failure::of(wrong), now),
            "Wrong PIN. 2 more tries before a pause.");

  // This lock is a point in time, not a length: less now it is 5,400,000 ms, or 90 minutes,
  // rounded up to 2 hours. Once it is set, the text no longer names the tries left.
  wrong.pinLockedUntilMs = now + 90 * 60 * 1000LL;
  EXPECT_EQ(
      pinErrorText(*l10n, Failure::of(wrong), now),
      "Wrong PIN. The next try has to wait a little. Too many wrong PINs. Try again in 2 hours.");

  // Kinds that have nothing to do with the PIN get the same text as elsewhere.
  EXPECT_EQ(pinErrorText(*l10n, Failure::of(err(AccountErrorKind::network)), now),
            l10n->errNetwork());
}

// Only the digits 0 to 9 count. The full-width digits are digits in Unicode too, so a general
// digit test would let them through. A leading space is not trimmed.
TEST(Pin, ValidIsFourToTwelveDigits) {
  for (const char* ok : {"1234", "123456789012"}) EXPECT_TRUE(isValidPin(ok)) << ok;
  for (const char* bad : {"", "123", "1234567890123", "12a4", "１２３４", " 1234"}) {
    EXPECT_FALSE(isValidPin(QString::fromUtf8(bad))) << bad;
  }
}

}  // namespace
}  // namespace orlind::app::onboarding
