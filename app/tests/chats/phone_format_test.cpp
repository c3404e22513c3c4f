/*
 * Runs tables of inputs through the phone helpers: display format, isolation in right-to-left
 * layouts, reading typed numbers and finding the region. Input that can't be read comes back
 * unchanged from the display helpers and as nullopt from the other two.
 */
#include <gtest/gtest.h>

#include "shell/phone_format.h"

namespace orlind::app {
namespace {

// U+2066 opens a left-to-right isolate and U+2069 closes it, so the plus sign and digit groups
// keep their order inside right-to-left text.
const QString kIsolate = QString(QChar(0x2066));
const QString kPop = QString(QChar(0x2069));

TEST(PhoneFormat, FormatsValidNumbersAndLeavesEverythingElse) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"+15125550123", "+1 512-555-0123"},
      {"+4930123456", "+49 30 123456"},
      {"+380501234567", "+380 50 123 4567"},
      {"", ""},
      {"Anna", "Anna"},
      {"+4912", "+4912"},                    // too short for its country
      {"+1512555012345678", "+1512555012345678"},  // too long
      {"004930123456", "004930123456"},      // not international form: left alone
  };
  for (const auto& c : cases) EXPECT_EQ(formatPhone(c.in), QString(c.out)) << c.in;
}

// Masking dots and a missing plus still count as a phone; one letter, or a plus without digits,
// does not.
TEST(PhoneFormat, BidiWrapsOnlyPhoneLikeTextInRightToLeft) {
  const struct {
    QString in;
    bool wrapped;
  } cases[] = {
      {" +49 (30) 12-34 ", true},  // marks go around the untrimmed text
      {"+1 512 ••• 0123", true},
      {"5125550123", true},
      {"Anna", false},
      {"+49 30 1234 x", false},
      {"", false},
      {"+", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bidiPhone(false, c.in), c.in);
    EXPECT_EQ(bidiPhone(true, c.in), c.wrapped ? kIsolate + c.in + kPop : c.in)
        << c.in.toStdString();
  }
}

TEST(PhoneFormat, ReadsTypedNumbers) {
  const struct {
    const char* in;
    // Needed for national numbers: "030 123456" with DE loses its leading 0 and gains +49, but
    // without a region gives nullopt. A number starting with 00 carries its own country code, so
    // US doesn't change the German one.
    std::optional<QString> region;
    std::optional<QString> out;
  } cases[] = {
      {"+49 (30) 123-456", std::nullopt, "+4930123456"},
      {"0049 30 123456", std::nullopt, "+4930123456"},
      {"0049 30 123456", "US", "+4930123456"},
      {"030 123456", std::nullopt, std::nullopt},
      {"030 123456", "DE", "+4930123456"},
      {"(512) 555-0123", "US", "+15125550123"},
      {"12", "DE", std::nullopt},
      {"+0301234567", "DE", std::nullopt},  // 0 right after "+"
      {"+1234567", "DE", std::nullopt},     // 7 digits
      {"+1234567890123456", "DE", std::nullopt},
      {"hello", "DE", std::nullopt},
      {"", "DE", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(toE164(c.in, c.region), c.out) << c.in;
}

TEST(PhoneFormat, TellsTheRegionOfANumber) {
  EXPECT_EQ(countryOfPhone(QString("+4930123456")), QString("DE"));
  EXPECT_EQ(countryOfPhone(QString("+15125550123")), QString("US"));
  EXPECT_EQ(countryOfPhone(std::nullopt), std::nullopt);
  EXPECT_EQ(countryOfPhone(QString("")), std::nullopt);
  EXPECT_EQ(countryOfPhone(QString("no number")), std::nullopt);
  // No region is passed in here, so a national number can't be placed.
  EXPECT_EQ(countryOfPhone(QString("030123456")), std::nullopt);
}

}  // namespace
}  // namespace orlind::app
