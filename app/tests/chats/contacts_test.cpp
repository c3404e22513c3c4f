#include <gtest/gtest.h>

#include "features/chat_list/contacts_controller.h"

namespace orlind::app {
namespace {

TEST(Contacts, FilterMatchesNamesInAnyCaseAndNumbersByDigits) {
  const Contact anna{"a", "+491512345678", QString("Anna Berg"), {}};
  const Contact nameless{"b", "+15125550123", std::nullopt, {}};
  const Contact bare{"c", "", std::nullopt, {}};
  const struct {
    const char* filter;
    bool anna, nameless, bare;
  } cases[] = {
      {"", true, true, true},
      {"anNA", true, false, false},
      {"berg", true, false, false},
      {"151 234-56", true, false, false},  // digits of a number stored in E.164 form
      {"(512) 555", false, true, false},
      {"+1", true, true, false},           // a "1" in both numbers
      {"zz", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contactMatches(anna, c.filter), c.anna) << c.filter;
    EXPECT_EQ(contactMatches(nameless, c.filter), c.nameless) << c.filter;
    EXPECT_EQ(contactMatches(bare, c.filter), c.bare) << c.filter;
  }
}

TEST(Contacts, AFilterCountsAsANumberOnlyWithSevenDigitsAndNumberCharacters) {
  const QString own = "+4930123456";
  const struct {
    const char* filter;
    const char* own;
    std::optional<QString> typed;
  } cases[] = {
      {"+49 151 2345678", "+4930123456", "+491512345678"},
      {"0151 2345678", "+4930123456", "+491512345678"},  // the own number's region
      {"0151 2345678", "", std::nullopt},                 // no region to read it in
      {"123456", "+4930123456", std::nullopt},            // six digits
      {"+49 151 2345678a", "+4930123456", std::nullopt},  // a letter
      {"+49 30 123456", "+4930123456", std::nullopt},     // the own number
      {"1234567", "+4930123456", "+491234567"},           // seven digits: a number
      {"123456789012345678", "+4930123456", std::nullopt},  // too long to convert
  };
  for (const auto& c : cases) EXPECT_EQ(typedPhone(c.filter, c.own), c.typed) << c.filter;
}

}  // namespace
}  // namespace orlind::app
