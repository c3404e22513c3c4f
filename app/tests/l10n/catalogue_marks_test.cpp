// German, French, Spanish and Portuguese: each quotes with its own marks, opens and closes
// them in pairs, and keeps the product name wherever English names it.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

#include "catalogue_json.h"

namespace {

using orlind::app::testing::textsOf;
QJsonObject readLanguage(const QString& code) { return orlind::app::testing::readCatalogueFile(code); }

struct Marks {
  const char* code;
  QChar open;
  QChar close;
  QString foreign;  // marks of other languages that never belong in this one
};

TEST(L10nMarks, OwnQuotationMarksInPairsAndTheProductName) {
  const QChar nnbsp(0x202F);
  const Marks table[] = {
      {"de", QChar(0x201E), QChar(0x201C), QStringLiteral("«»”")},
      {"fr", QChar(0x00AB), QChar(0x00BB), QStringLiteral("„“”")},
      {"es", QChar(0x201C), QChar(0x201D), QStringLiteral("„")},
      {"pt", QChar(0x201C), QChar(0x201D), QStringLiteral("„«»")},
  };
  const QJsonObject en = readLanguage("en");
  for (const Marks& m : table) {
    const QJsonObject lang = readLanguage(m.code);
    ASSERT_FALSE(lang.isEmpty()) << m.code;
    for (auto it = lang.begin(); it != lang.end(); ++it) {
      if (it.key().startsWith('@')) continue;
      const bool namesProduct = textsOf(en[it.key()]).join('\n').contains("Orlind");
      for (const QString& text : textsOf(it.value())) {
        const std::string where = std::string(m.code) + " " + it.key().toStdString();
        for (const QChar c : m.foreign) EXPECT_FALSE(text.contains(c)) << where;
        EXPECT_EQ(text.count(m.open), text.count(m.close)) << where;
        if (namesProduct) {
          EXPECT_TRUE(text.contains("Orlind")) << where;
        }
        if (m.open != QChar(0x00AB)) continue;
        // French guillemets stand apart from what they quote.
        for (qsizetype at = text.indexOf(m.open); at >= 0; at = text.indexOf(m.open, at + 1))
          EXPECT_TRUE(at + 1 < text.size() && (text[at + 1] == nnbsp || text[at + 1] == ' '))
              << where;
        for (qsizetype at = text.indexOf(m.close); at >= 0; at = text.indexOf(m.close, at + 1))
          EXPECT_TRUE(at > 0 && (text[at - 1] == nnbsp || text[at - 1] == ' ')) << where;
      }
    }
  }
}

}  // namespace
