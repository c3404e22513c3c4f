// Locale tags from the device or from stored settings: parsing, the alias mapping, and
// tags that are malformed or hostile.
#include <gtest/gtest.h>

#include "l10n/l10n_base.h"
#include "l10n/l10n_lookup.h"
#include "l10n/language_names.h"
#include "qstring_print.h"

namespace orlind::app {
namespace {

TEST(L10nLocale, ParsesLanguageScriptAndRegion) {
  struct Case {
    const char* tag;
    const char* language;
    const char* script;
    const char* region;
    const char* text;
  };
  const Case cases[] = {
      {"pt", "pt", "", "", "pt"},
      {"pt_BR", "pt", "", "BR", "pt_BR"},
      {"zh-Hant-TW", "zh", "Hant", "TW", "zh_Hant_TW"},
      {"zh_Hans", "zh", "Hans", "", "zh_Hans"},
      {"es-419", "es", "", "419", "es_419"},
      {"in_ID", "id", "", "ID", "id_ID"},  // retired codes become their successors
      {"iw", "he", "", "", "he"},
      {"mo", "ro", "", "", "ro"},
      {"drw", "prs", "", "", "prs"},
      {"sr-Latn-RS-variant", "sr", "Latn", "RS", "sr_Latn_RS"},
  };
  for (const Case& c : cases) {
    const L10nLocale locale = L10nLocale::fromTag(QString::fromLatin1(c.tag));
    EXPECT_EQ(locale.languageCode(), QString::fromLatin1(c.language)) << c.tag;
    EXPECT_EQ(locale.scriptCode(), QString::fromLatin1(c.script)) << c.tag;
    EXPECT_EQ(locale.regionCode(), QString::fromLatin1(c.region)) << c.tag;
    EXPECT_EQ(locale.toString(), QString::fromLatin1(c.text)) << c.tag;
  }
}

TEST(L10nLocale, MalformedTagsNeverMatchACatalogue) {
  const QString hostile[] = {"",
                             "_",
                             "--",
                             "_en",  // an empty language before the separator is dropped
                             "e",
                             "english",
                             "en\n",
                             "en us",
                             "../en",
                             QStringLiteral("en") + QChar(u'\0'),
                             QString(100000, u'a'),
                             QStringLiteral("ру"),
                             QStringLiteral("e\u0301n")};
  for (const QString& tag : hostile) {
    const L10nLocale locale = L10nLocale::fromTag(tag);
    if (tag == "_en") {
      EXPECT_EQ(locale.languageCode(), "en");  // empty parts are skipped, as a separator run
      continue;
    }
    EXPECT_FALSE(isSupportedLocale(locale)) << tag.left(20).toStdString();
    const auto found = lookupCatalogue(locale);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, L10nError::Kind::UnsupportedLocale);
    // Outside the interface such a language reads English.
    EXPECT_EQ(lookupCatalogueOrEnglish(locale)->localeName(), "en");
  }
}

TEST(L10nLocale, PickerNamesEveryLanguageInItself) {
  const QStringList& picker = languagePickerCodes();
  ASSERT_EQ(picker.size(), 14);
  EXPECT_EQ(picker.first(), "en");
  EXPECT_EQ(picker.last(), "cs");
  for (const QString& code : supportedLanguageCodes()) {
    EXPECT_TRUE(picker.contains(code)) << code.toStdString();
    EXPECT_FALSE(languageNativeName(code).isEmpty()) << code.toStdString();
  }
  EXPECT_EQ(languageNativeName("uk"), QStringLiteral("Українська"));
  EXPECT_EQ(languageNativeName("ja"), QString());
}

}  // namespace
}  // namespace orlind::app
