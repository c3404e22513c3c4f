// A locale as the catalogue sees it: a language code with an optional script and region.
// Deprecated language codes are replaced by their preferred values when the locale is made,
// as the platform's locale type does, so a retired code never matches a catalogue.
#pragma once

#include <QLocale>
#include <QString>

namespace orlind::app {

class L10nLocale {
 public:
  explicit L10nLocale(QString languageCode, QString scriptCode = {}, QString regionCode = {});

  // "pt", "pt_BR", "zh-Hant-TW": language, then an optional four-letter script, then an
  // optional region (two letters or three digits), joined by "_" or "-".
  static L10nLocale fromTag(QStringView tag);
  static L10nLocale fromQLocale(const QLocale& locale);

  const QString& languageCode() const { return _language; }
  const QString& scriptCode() const { return _script; }
  const QString& regionCode() const { return _region; }

  // Language, script and region joined by underscores ("zh_Hant_TW", "pt_BR", "ja").
  QString toString() const;

  // The preferred value of a deprecated ISO 639 code, or the code itself.
  static QString canonicalLanguage(const QString& code);

 private:
  QString _language;
  QString _script;
  QString _region;
};

}  // namespace orlind::app
