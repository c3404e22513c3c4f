// The language files themselves: every key in every language, every argument slot of a
// message in each of its texts, and the typography rules.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_json.h"
#include "qstring_print.h"

namespace {

QJsonObject readLanguage(const QString& code) {
  QFile file(QStringLiteral(ORLIND_L10N_CATALOGUE_DIR "/") + code + ".json");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code.toStdString();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << code.toStdString();
  return doc.object();
}

const QStringList kLanguages = {"ar", "cs", "de", "en", "es", "fr", "hi",
                                "pl", "pt", "ru", "sv", "tr", "uk", "zh"};
using orlind::app::testing::textsOf;

QSet<QString> slotsOf(const QString& text) {
  static const QRegularExpression slot(QStringLiteral("\\{([a-z][A-Za-z0-9]*)\\}"));
  QSet<QString> names;
  for (auto it = slot.globalMatch(text); it.hasNext();) names.insert(it.next().captured(1));
  return names;
}

struct KeyShape {
  QSet<QString> args;  // the arguments a text must show
  QString plural;      // the count, which a form may spell out
  bool alias = false;
};

QMap<QString, KeyShape> englishShapes() {
  QMap<QString, KeyShape> shapes;
  const QJsonObject en = readLanguage("en");
  for (auto it = en.begin(); it != en.end(); ++it) {
    if (it.key().startsWith('@')) continue;
    KeyShape shape;
    const QJsonObject o = it.value().toObject();
    for (const QString& spec : o["args"].toString().split(',', Qt::SkipEmptyParts))
      shape.args.insert(spec.section(':', 0, 0).trimmed());
    for (const QString& unused : o["unused"].toString().split(' ', Qt::SkipEmptyParts))
      shape.args.remove(unused);
    shape.plural = o["plural"].toString();
    shape.alias = o.contains("alias");
    shapes.insert(it.key(), shape);
  }
  return shapes;
}

// Every language gives every key its text, whatever the build's switch for an incomplete
// catalogue says: a key left in English is a fault of the catalogue, not of the build.
TEST(L10nFiles, EveryKeyInEveryLanguage) {
  const auto shapes = englishShapes();
  EXPECT_GT(shapes.size(), 900);
  for (const QString& code : kLanguages) {
    const QJsonObject lang = readLanguage(code);
    EXPECT_EQ(lang["@language"].toString(), code);
    EXPECT_FALSE(lang.contains("@untranslated")) << code.toStdString();
    int missing = 0;
    for (auto it = shapes.begin(); it != shapes.end(); ++it) {
      if (it->alias || code == "en") continue;
      if (!lang.contains(it.key()) && ++missing <= 10)
        ADD_FAILURE() << code.toStdString() << " lacks " << it.key().toStdString();
    }
    EXPECT_EQ(missing, 0) << code.toStdString();
    for (auto it = lang.begin(); it != lang.end(); ++it)
      if (!it.key().startsWith('@')) {
        EXPECT_TRUE(shapes.contains(it.key()))
            << code.toStdString() << " " << it.key().toStdString();
      }
  }
}

TEST(L10nFiles, EveryTextShowsItsArguments) {
  const auto shapes = englishShapes();
  for (const QString& code : kLanguages) {
    const QJsonObject lang = readLanguage(code);
    for (auto it = lang.begin(); it != lang.end(); ++it) {
      if (it.key().startsWith('@') || !shapes.contains(it.key())) continue;
      const KeyShape& shape = shapes[it.key()];
      const QJsonObject o = it.value().toObject();
      if (o.contains("same") || o.contains("alias")) continue;
      const auto check = [&](const QString& form, const QString& text) {
        const QSet<QString> found = slotsOf(text);
        for (const QString& arg : shape.args) {
          if (arg == shape.plural && form != "other") continue;
          EXPECT_TRUE(found.contains(arg))
              << code.toStdString() << " " << it.key().toStdString() << " (" << form.toStdString()
              << ") lacks {" << arg.toStdString() << "}";
        }
        for (const QString& s : found)
          EXPECT_TRUE(shape.args.contains(s)) << code.toStdString() << " " << it.key().toStdString()
                                              << " shows an unknown {" << s.toStdString() << "}";
      };
      if (it.value().isString()) {
        check("other", it.value().toString());
      } else {
        for (const char* form : {"text", "zero", "one", "two", "few", "many", "other"})
          if (o.contains(form))
            check(form == QLatin1String("text") ? "other" : form, o[form].toString());
      }
    }
  }
}

// The language's plural rule from ICU, or none.
std::unique_ptr<icu::PluralRules> rulesOf(const QString& code) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(code.toLatin1().constData()), status));
  if (U_FAILURE(status)) rules.reset();
  return rules;
}

// A plural message gives only forms its language can reach: the categories of the language's
// rule, or an exact 0, 1 or 2. A Polish message that gives a few form gives the many form
// too, or 5, 12 and 25 would read the fraction form.
TEST(L10nFiles, PluralFormsAreThoseOfTheLanguage) {
  const auto shapes = englishShapes();
  for (const QString& code : kLanguages) {
    const std::unique_ptr<icu::PluralRules> rules = rulesOf(code);
    ASSERT_TRUE(rules) << code.toStdString();
    const QJsonObject lang = readLanguage(code);
    for (auto it = lang.begin(); it != lang.end(); ++it) {
      if (it.key().startsWith('@') || shapes.value(it.key()).plural.isEmpty()) continue;
      const QJsonObject forms = it.value().toObject();
      for (const char* form : {"few", "many", "other"}) {
        if (!forms.contains(QLatin1String(form))) continue;
        EXPECT_TRUE(rules->isKeyword(icu::UnicodeString(form)))
            << code.toStdString() << " " << it.key().toStdString() << ": no \"" << form
            << "\" in this language";
      }
      if (code == "pl" && forms.contains("few")) {
        EXPECT_TRUE(forms.contains("many")) << "pl " << it.key().toStdString();
      }
    }
  }
}

// And the other way round: every category that the language's rule gives a whole number
// has its form in every plural message of the language, so that no count falls back to a
// form meant for other numbers (an Arabic 2, 11 or 100 to the 3-to-10 form).
TEST(L10nFiles, EveryWholeNumberCategoryHasItsForm) {
  const auto shapes = englishShapes();
  for (const QString& code : kLanguages) {
    const std::unique_ptr<icu::PluralRules> rules = rulesOf(code);
    ASSERT_TRUE(rules) << code.toStdString();
    QSet<QString> whole;
    std::vector<double> counts;
    for (int n = 0; n <= 10000; ++n) counts.push_back(n);
    for (double n : {1e5, 1e6, 2e6, 1e7, 1e9, 1e12}) counts.push_back(n);
    for (const double n : counts) {
      std::string keyword;
      rules->select(n).toUTF8String(keyword);
      whole.insert(QString::fromStdString(keyword));
    }
    const QJsonObject lang = readLanguage(code);
    for (auto it = lang.begin(); it != lang.end(); ++it) {
      if (it.key().startsWith('@') || shapes.value(it.key()).plural.isEmpty()) continue;
      const QJsonObject forms = it.value().toObject();
      if (forms.contains("same") || forms.contains("alias")) continue;
      // A plain text is the other form alone.
      const QStringList have = it.value().isString() ? QStringList{"other"} : forms.keys();
      // "other" is there in every message, also where only fractions reach it (Russian).
      EXPECT_TRUE(have.contains("other")) << code.toStdString() << " " << it.key().toStdString();
      for (const QString& category : whole) {
        EXPECT_TRUE(have.contains(category))
            << code.toStdString() << " " << it.key().toStdString() << " lacks \""
            << category.toStdString() << "\"";
      }
    }
  }
}

TEST(L10nFiles, Typography) {
  for (const QString& code : kLanguages) {
    const QJsonObject lang = readLanguage(code);
    for (auto it = lang.begin(); it != lang.end(); ++it) {
      for (const QString& text : textsOf(it.value())) {
        EXPECT_FALSE(text.contains("...")) << code.toStdString() << " " << it.key().toStdString()
                                           << ": three full stops where \"…\" is meant";
        EXPECT_FALSE(text.trimmed().isEmpty())
            << code.toStdString() << " " << it.key().toStdString() << " is empty";
        if (code == "ru" || code == "uk") {
          // «…» in Russian and Ukrainian; the product name stays as it is.
          EXPECT_FALSE(text.contains(QChar(0x201C)) || text.contains(QChar(0x201D)) ||
                       text.contains(QChar(0x201E)))
              << code.toStdString() << " " << it.key().toStdString() << ": use «…»";
          EXPECT_FALSE(text.contains(QStringLiteral("Орлинд")))
              << code.toStdString() << " " << it.key().toStdString();
        }
      }
    }
  }
  // Where English names the product, so does every translation, unchanged.
  const QJsonObject en = readLanguage("en");
  for (const QString& code : kLanguages) {
    const QJsonObject lang = readLanguage(code);
    for (auto it = lang.begin(); it != lang.end(); ++it) {
      if (!textsOf(en[it.key()]).join('\n').contains("Orlind")) continue;
      for (const QString& text : textsOf(it.value()))
        EXPECT_TRUE(text.contains("Orlind")) << code.toStdString() << " " << it.key().toStdString();
    }
  }
}

// One word for each of "message", "account", "PIN" and "chat" in the languages whose files
// used to mix synonyms: the words given up do not come back. ("मेल खाते", "match", is a verb.)
TEST(L10nFiles, OneWordForEachTerm) {
  struct Term {
    const char* language;
    const char* meaning;
    const char* givenUp;  // a pattern
  };
  const Term terms[] = {
      {"ru", "PIN", "ПИН|\\bPIN\\b(?!-код)"},
      {"ru", "account", "учётн\\w* запис"},
      {"ru", "message", "месседж"},
      {"ru", "chat", "переписк"},
      {"uk", "PIN", "ПІН|\\bPIN\\b(?!-код)"},
      {"uk", "account", "обліков\\w* запис"},
      {"uk", "chat", "листуванн"},
      {"hi", "message", "मैसेज"},
      {"hi", "account", "(?:^|(?<!नहीं)(?<!मेल)\\s)खात[ाे](?=\\s|$|[।,.?!])"},
      {"hi", "chat", "बातचीत"},
  };
  for (const Term& term : terms) {
    const QRegularExpression givenUp(QString::fromUtf8(term.givenUp),
                                     QRegularExpression::UseUnicodePropertiesOption);
    ASSERT_TRUE(givenUp.isValid()) << term.givenUp;
    const QJsonObject lang = readLanguage(QString::fromLatin1(term.language));
    for (auto it = lang.begin(); it != lang.end(); ++it)
      for (const QString& text : textsOf(it.value()))
        EXPECT_FALSE(givenUp.match(text).hasMatch())
            << term.language << " " << it.key().toStdString() << ": another word for \""
            << term.meaning << "\": " << text.toStdString();
  }
}

// French puts a narrow no-break space (U+202F) before "?", "!", ";", ":" and "%" and inside
// « »: never a plain or a wide no-break space, and never none (a colon of a time or an address
// is not a typographic colon, and has no space after it).
TEST(L10nFiles, FrenchSpacesBeforeHighPunctuation) {
  const QRegularExpression wrong(QString::fromUtf8(
      "[ \u00a0][?!:;%»]"            // a plain or no-break space before the sign
      "|«[^\u202f]"                  // « not followed by the narrow space
      "|[^\\s\u202f?!.…)”»\\]][?!;]"  // no space at all
      "|[^\\W\\d_}]:(\\s|$)"          // "Erreur: …"
      "|\\d%"), QRegularExpression::UseUnicodePropertiesOption);
  ASSERT_TRUE(wrong.isValid());
  const QJsonObject fr = readLanguage("fr");
  for (auto it = fr.begin(); it != fr.end(); ++it)
    for (const QString& text : textsOf(it.value())) {
      const auto m = wrong.match(text);
      EXPECT_FALSE(m.hasMatch()) << "fr " << it.key().toStdString() << ": \""
                                 << m.captured().toStdString() << "\" in " << text.toStdString();
    }
}

// German speaks to the person informally throughout: no "Sie", "Ihnen" or "Ihr…" inside a
// sentence (where a capital cannot be the start of one, so it cannot mean "they").
TEST(L10nFiles, GermanUsesTheInformalAddress) {
  const QRegularExpression formal(QStringLiteral(
      "(?<![.!?:]\\s)(?<!^)(?<![„\"(])\\b(Sie|Ihnen|Ihr|Ihre|Ihren|Ihrem|Ihrer|Ihres)\\b"),
                                  QRegularExpression::UseUnicodePropertiesOption);
  ASSERT_TRUE(formal.isValid());
  const QJsonObject de = readLanguage("de");
  for (auto it = de.begin(); it != de.end(); ++it)
    for (const QString& text : textsOf(it.value()))
      EXPECT_FALSE(formal.match(text).hasMatch())
          << "de " << it.key().toStdString() << ": " << text.toStdString();
}

}  // namespace
