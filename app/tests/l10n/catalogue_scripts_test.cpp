// The Arabic, Hindi and Chinese files: every character of their texts has a glyph in the app's
// fonts or the system's fallback (no boxes), and their digits, quotation marks and punctuation
// are those the interface uses.
#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QGlyphRun>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextLayout>

#include "design/typography.h"
#include "qstring_print.h"

namespace orlind::app {
namespace {

const char* const kScriptLanguages[] = {"ar", "hi", "zh"};

// Each key's texts: a plain text or each plural form; {"same": key} has none of its own.
QList<QPair<QString, QString>> textsOf(const char* code) {
  QFile file(QStringLiteral(ORLIND_L10N_CATALOGUE_DIR "/%1.json").arg(QLatin1String(code)));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code;
  const QJsonObject lang = QJsonDocument::fromJson(file.readAll()).object();
  QList<QPair<QString, QString>> out;
  for (auto it = lang.begin(); it != lang.end(); ++it) {
    if (it.key().startsWith('@')) continue;
    if (it.value().isString()) {
      out.append({it.key(), it.value().toString()});
      continue;
    }
    const QJsonObject forms = it.value().toObject();
    for (auto f = forms.begin(); f != forms.end(); ++f)
      if (f.key() != "same") out.append({it.key() + "." + f.key(), f.value().toString()});
  }
  return out;
}

// Glyph 0 is the font's "missing" box: the text engine found no font with that character.
int missingGlyphs(const QString& line, const QFont& font) {
  QTextLayout layout(line, font);
  layout.beginLayout();
  while (layout.createLine().isValid()) {
  }
  layout.endLayout();
  int missing = 0;
  for (const QGlyphRun& run : layout.glyphRuns())
    for (quint32 glyph : run.glyphIndexes()) missing += glyph == 0 ? 1 : 0;
  return missing;
}

TEST(L10nScripts, EveryCharacterHasAGlyph) {
  for (const int weight : {QFont::Normal, QFont::DemiBold}) {
    QFont font;
    font.setFamilies(orlindFontFamilies());
    font.setPixelSize(16);
    font.setWeight(static_cast<QFont::Weight>(weight));
    for (const char* code : kScriptLanguages) {
      int failures = 0;
      for (const auto& [key, text] : textsOf(code)) {
        for (const QString& line : text.split('\n')) {
          if (missingGlyphs(line, font) > 0 && ++failures <= 5)
            ADD_FAILURE() << code << " " << key.toStdString() << " weight " << weight
                          << ": no glyph in \"" << line.toStdString() << "\"";
        }
      }
      EXPECT_EQ(failures, 0) << code;
    }
  }
}

TEST(L10nScripts, AsciiDigitsAndTheLanguagesPunctuation) {
  // Arabic-Indic, extended Arabic-Indic, Devanagari and full-width digits.
  const QRegularExpression nativeDigits(
      QStringLiteral("[\\x{0660}-\\x{0669}\\x{06F0}-\\x{06F9}"
                     "\\x{0966}-\\x{096F}\\x{FF10}-\\x{FF19}]"));
  const QRegularExpression englishQuotes(QStringLiteral("[\\x{201C}\\x{201D}\\x{201E}]"));
  const QRegularExpression guillemets(QStringLiteral("[«»\\x{201E}]"));
  // Chinese punctuation beside a Han character is full width.
  const QRegularExpression halfWidthByHan(QStringLiteral("\\p{Han}[,.?!:;()]|[,?!:;()]\\p{Han}"));
  // Arabic punctuation beside an Arabic letter is the Arabic comma, question mark and semicolon.
  const QRegularExpression latinByArabic(QStringLiteral("\\p{Arabic}[,?;]|[,?;] ?\\p{Arabic}"));
  for (const char* code : kScriptLanguages) {
    const bool arabic = QLatin1String(code) == "ar";
    const bool chinese = QLatin1String(code) == "zh";
    for (const auto& [key, text] : textsOf(code)) {
      EXPECT_FALSE(text.contains(nativeDigits))
          << code << " " << key.toStdString() << ": digits are ASCII";
      if (arabic) {
        EXPECT_FALSE(text.contains(englishQuotes))
            << code << " " << key.toStdString() << ": use «…»";
        EXPECT_FALSE(text.contains(latinByArabic))
            << code << " " << key.toStdString() << ": use ، ؟ ؛";
      } else {
        EXPECT_FALSE(text.contains(guillemets)) << code << " " << key.toStdString() << ": use “…”";
      }
      // The language's own marks open and close in pairs.
      const QChar open = arabic ? QChar(0x00AB) : QChar(0x201C);
      const QChar close = arabic ? QChar(0x00BB) : QChar(0x201D);
      EXPECT_EQ(text.count(open), text.count(close)) << code << " " << key.toStdString();
      if (chinese)
        EXPECT_FALSE(text.contains(halfWidthByHan))
            << code << " " << key.toStdString() << ": " << text.toStdString();
    }
  }
}

}  // namespace
}  // namespace orlind::app
