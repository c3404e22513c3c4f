// The plural engine against the whole-number categories each language must have, and the
// catalogue's choice among the forms a message gives.
#include "l10n/plural_rules.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>

#include <QStringList>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "l10n/l10n_lookup.h"
#include "qstring_print.h"

namespace orlind::app {
namespace {

using C = PluralCategory;

// The categories of whole numbers, language by language, written out independently of ICU.
C expectedCategory(const QString& lang, qint64 n) {
  const qint64 m10 = n % 10, m100 = n % 100;
  const bool million = n != 0 && n % 1000000 == 0;
  if (lang == "ar") {
    if (n == 0) return C::Zero;
    if (n == 1) return C::One;
    if (n == 2) return C::Two;
    if (m100 >= 3 && m100 <= 10) return C::Few;
    if (m100 >= 11 && m100 <= 99) return C::Many;
    return C::Other;
  }
  if (lang == "cs") return n == 1 ? C::One : (n >= 2 && n <= 4) ? C::Few : C::Other;
  if (lang == "de" || lang == "en" || lang == "sv" || lang == "tr")
    return n == 1 ? C::One : C::Other;
  if (lang == "es") return n == 1 ? C::One : million ? C::Many : C::Other;
  if (lang == "fr" || lang == "pt") return n <= 1 ? C::One : million ? C::Many : C::Other;
  if (lang == "hi") return n <= 1 ? C::One : C::Other;
  if (lang == "pl") {
    if (n == 1) return C::One;
    if (m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14)) return C::Few;
    return C::Many;
  }
  if (lang == "ru" || lang == "uk") {
    if (m10 == 1 && m100 != 11) return C::One;
    if (m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14)) return C::Few;
    return C::Many;
  }
  return C::Other;  // zh
}

TEST(PluralRules, WholeNumbersMatchEveryLanguagesTable) {
  const QStringList langs = {"ar", "cs", "de", "en", "es", "fr", "hi",
                             "pl", "pt", "ru", "sv", "tr", "uk", "zh"};
  std::vector<qint64> counts;
  for (qint64 n = 0; n <= 100000; ++n) counts.push_back(n);
  for (qint64 k = 1; k <= 1000; ++k) counts.push_back(k * 1000000);
  counts.insert(counts.end(), {3000000000LL, 3000000001LL, 5000000000000LL, 5000000000002LL});
  for (const QString& lang : langs) {
    int mismatches = 0;
    for (const qint64 n : counts) {
      const C got = cldrPluralCategory(lang, n);
      const C want = expectedCategory(lang, n);
      if (got != want && ++mismatches <= 5)
        ADD_FAILURE() << lang.toStdString() << " " << n << ": "
                      << pluralCategoryName(got).toStdString() << ", expected "
                      << pluralCategoryName(want).toStdString();
    }
    EXPECT_EQ(mismatches, 0) << lang.toStdString();
  }
}

C categoryOfKeyword(const icu::UnicodeString& keyword) {
  if (keyword == u"zero") return C::Zero;
  if (keyword == u"one") return C::One;
  if (keyword == u"two") return C::Two;
  if (keyword == u"few") return C::Few;
  if (keyword == u"many") return C::Many;
  EXPECT_TRUE(keyword == u"other");
  return C::Other;
}

// ICU's own rules, asked directly: the engine gives the same category for every whole number
// of the range, ICU's whole-number samples of each category land in that category, and every
// category ICU has for whole numbers is met in the range (so each one is exercised).
TEST(PluralRules, EveryLanguageAgreesWithIcu) {
  std::vector<qint64> counts;
  for (qint64 n = 0; n <= 20000; ++n) counts.push_back(n);
  for (qint64 k = 1; k <= 200; ++k) counts.push_back(k * 1000000);
  counts.insert(counts.end(), {1000001LL, 2147483647LL, 2147483648LL, 3000000000LL, 5000000000000LL,
                               5000000000002LL});
  for (const QString& lang : supportedLanguageCodes()) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(lang.toLatin1().constData()), status));
    ASSERT_TRUE(U_SUCCESS(status) && rules) << lang.toStdString();

    std::set<C> wholeCategories;
    const std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    ASSERT_TRUE(U_SUCCESS(status)) << lang.toStdString();
    while (const icu::UnicodeString* keyword = keywords->snext(status)) {
      double samples[32];
      const int32_t count = rules->getSamples(*keyword, samples, 32, status);
      for (int32_t i = 0; i < count; ++i) {
        if (samples[i] != std::floor(samples[i]) || samples[i] > 1e12) continue;
        const auto n = static_cast<qint64>(samples[i]);
        wholeCategories.insert(categoryOfKeyword(*keyword));
        EXPECT_EQ(cldrPluralCategory(lang, n), categoryOfKeyword(*keyword))
            << lang.toStdString() << " " << n;
      }
    }
    ASSERT_FALSE(wholeCategories.empty()) << lang.toStdString();

    std::set<C> seen;
    int mismatches = 0;
    for (const qint64 n : counts) {
      const C icu = categoryOfKeyword(rules->select(static_cast<double>(n)));
      const C got = cldrPluralCategory(lang, n);
      seen.insert(got);
      if (got != icu && ++mismatches <= 5)
        ADD_FAILURE() << lang.toStdString() << " " << n << ": "
                      << pluralCategoryName(got).toStdString() << ", ICU "
                      << pluralCategoryName(icu).toStdString();
    }
    EXPECT_EQ(mismatches, 0) << lang.toStdString();
    EXPECT_EQ(seen, wholeCategories) << lang.toStdString();
  }
}

TEST(PluralRules, LocaleWithoutRulesIsAlwaysOther) {
  for (const qint64 n : {0, 1, 2, 5, 21}) EXPECT_EQ(cldrPluralCategory("xx", n), C::Other) << n;
}

struct FormCase {
  const char* lang;
  qint64 n;
  const char* expected;
};

// Forms named by their category, so a wrong choice shows which one was taken.
const l10n_detail::PluralForms kAllSix = {"zero", "one", "two", "few", "many", "other"};
const l10n_detail::PluralForms kSlavic = {nullptr, "one", nullptr, "few", "many", "other"};
const l10n_detail::PluralForms kNoMany = {nullptr, "one", nullptr, "few", nullptr, "other"};
const l10n_detail::PluralForms kOneOther = {nullptr, "one", nullptr, nullptr, nullptr, "other"};
const l10n_detail::PluralForms kOtherOnly = {nullptr, nullptr, nullptr, nullptr, nullptr, "other"};
const l10n_detail::PluralForms kZeroOneOther = {"zero", "one", nullptr, nullptr, nullptr, "other"};
const l10n_detail::PluralForms kArabicNoTwo = {nullptr, "one", nullptr, "few", nullptr, "other"};

void expectForms(const l10n_detail::PluralForms& forms, const std::vector<FormCase>& cases) {
  for (const auto& c : cases)
    EXPECT_STREQ(selectPluralForm(forms, c.lang, c.n), c.expected) << c.lang << " " << c.n;
}

TEST(PluralRules, RussianAndUkrainianChooseOneFewMany) {
  expectForms(kSlavic, {{"ru", 1, "one"},
                        {"ru", 2, "few"},
                        {"ru", 5, "many"},
                        {"ru", 11, "many"},
                        {"ru", 21, "one"},
                        {"ru", 22, "few"},
                        {"ru", 112, "many"},
                        {"ru", 0, "many"},
                        {"ru", 101, "one"},
                        {"ru", 111, "many"},
                        {"uk", 25, "many"},
                        {"uk", 22, "few"}});
  // Without a many text the many numbers take the other text.
  expectForms(kNoMany,
              {{"ru", 5, "other"}, {"ru", 0, "other"}, {"ru", 21, "one"}, {"uk", 11, "other"}});
}

TEST(PluralRules, ArabicUsesAllSixAndFallsBack) {
  expectForms(kAllSix, {{"ar", 0, "zero"},
                        {"ar", 1, "one"},
                        {"ar", 2, "two"},
                        {"ar", 3, "few"},
                        {"ar", 10, "few"},
                        {"ar", 110, "few"},
                        {"ar", 11, "many"},
                        {"ar", 99, "many"},
                        {"ar", 100, "other"},
                        {"ar", 101, "other"},
                        {"ar", 102, "other"}});
  // No zero text: 0 takes other. No two text: 2 takes the few text. One and other only: 2
  // and 3 take other.
  expectForms(kSlavic, {{"ar", 0, "other"}, {"ar", 2, "few"}, {"ar", 11, "many"}});
  expectForms(kArabicNoTwo, {{"ar", 2, "few"}, {"ar", 11, "other"}, {"ar", 0, "other"}});
  expectForms(kOneOther, {{"ar", 2, "other"}, {"ar", 3, "other"}, {"ar", 1, "one"}});
}

TEST(PluralRules, ExactCountsComeFirst) {
  expectForms(kOneOther, {{"en", 0, "other"},
                          {"en", 1, "one"},
                          {"en", 2, "other"},
                          {"fr", 0, "one"},
                          {"pt", 0, "one"},
                          {"hi", 0, "one"},
                          {"fr", 1000000, "other"},
                          {"es", 2000000, "other"},
                          // Chinese reaches a one text only by an exact 1.
                          {"zh", 1, "one"},
                          {"zh", 0, "other"},
                          {"zh", 21, "other"}});
  expectForms(kZeroOneOther, {{"en", 0, "zero"},
                              {"fr", 0, "zero"},
                              {"zh", 0, "zero"},
                              {"ru", 0, "zero"},
                              {"ru", 21, "one"},
                              {"ru", 5, "other"}});
  expectForms(kOtherOnly, {{"zh", 0, "other"},
                           {"zh", 1, "other"},
                           {"zh", 2, "other"},
                           {"ru", 1, "other"},
                           {"ar", 0, "other"}});
  // Czech many is for fractions only: whole numbers never reach it.
  expectForms(kSlavic,
              {{"cs", 5, "other"}, {"cs", 0, "other"}, {"cs", 3, "few"}, {"cs", 1, "one"}});
  expectForms(kSlavic,
              {{"pl", 22, "few"}, {"pl", 12, "many"}, {"pl", 21, "many"}, {"pl", 0, "many"}});
}

}  // namespace
}  // namespace orlind::app
