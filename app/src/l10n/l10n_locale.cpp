#include "l10n/l10n_locale.h"

#include <QHash>
#include <QStringList>

namespace orlind::app {
namespace {

// Deprecated language subtags of the IANA Language Subtag Registry with their preferred values.
const QHash<QString, QString>& deprecatedLanguages() {
  static const QHash<QString, QString> map = {
      {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},
      {"aam", "aas"}, {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bgm", "bcg"},
      {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"}, {"cka", "cmr"}, {"cmk", "xch"},
      {"coy", "pij"}, {"cqu", "quh"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"},
      {"gfx", "vaj"}, {"ggn", "gvr"}, {"gti", "nyc"}, {"guv", "duz"}, {"hrr", "jal"},
      {"ibi", "opa"}, {"ilw", "gal"}, {"jeg", "oyb"}, {"kgc", "tdf"}, {"kgh", "kml"},
      {"koj", "kwv"}, {"krm", "bmf"}, {"ktr", "dtp"}, {"kvs", "gdj"}, {"kwq", "yam"},
      {"kxe", "tvd"}, {"kzj", "dtp"}, {"kzt", "dtp"}, {"lii", "raq"}, {"lmm", "rmx"},
      {"meg", "cir"}, {"mst", "mry"}, {"mwj", "vaj"}, {"myt", "mry"}, {"nad", "xny"},
      {"ncp", "kdz"}, {"nnx", "ngv"}, {"nts", "pij"}, {"oun", "vaj"}, {"pcr", "adx"},
      {"pmc", "huw"}, {"pmu", "phr"}, {"ppa", "bfy"}, {"ppr", "lcq"}, {"pry", "prt"},
      {"puz", "pub"}, {"sca", "hle"}, {"skk", "oyb"}, {"tdu", "dtp"}, {"thc", "tpo"},
      {"thx", "oyb"}, {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tmp", "tyj"},
      {"tne", "kak"}, {"tnf", "prs"}, {"tsf", "taj"}, {"uok", "ema"}, {"xba", "cax"},
      {"xia", "acn"}, {"xkh", "waw"}, {"xsj", "suj"}, {"ybd", "rki"}, {"yma", "lrr"},
      {"ymt", "mtm"}, {"yos", "zom"}, {"yuu", "yug"},
  };
  return map;
}

bool allLetters(QStringView s) {
  for (const QChar c : s)
    if (!(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z')) return false;
  return !s.isEmpty();
}

bool allDigits(QStringView s) {
  for (const QChar c : s)
    if (!(c >= u'0' && c <= u'9')) return false;
  return !s.isEmpty();
}

}  // namespace

L10nLocale::L10nLocale(QString languageCode, QString scriptCode, QString regionCode)
    : _language(canonicalLanguage(languageCode)),
      _script(std::move(scriptCode)),
      _region(std::move(regionCode)) {}

QString L10nLocale::canonicalLanguage(const QString& code) {
  return deprecatedLanguages().value(code, code);
}

L10nLocale L10nLocale::fromTag(QStringView tag) {
  QString normalized = tag.toString();
  normalized.replace(u'-', u'_');
  const QStringList parts = normalized.split(u'_', Qt::SkipEmptyParts);
  if (parts.isEmpty()) return L10nLocale(QString());
  QString script, region;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString& p = parts[i];
    if (i == 1 && p.size() == 4 && allLetters(p) && script.isEmpty())
      script = p;
    else if (region.isEmpty() &&
             ((p.size() == 2 && allLetters(p)) || (p.size() == 3 && allDigits(p))))
      region = p;
  }
  return L10nLocale(parts[0], script, region);
}

L10nLocale L10nLocale::fromQLocale(const QLocale& locale) {
  const QString language = QLocale::languageToCode(locale.language());
  const QString script =
      locale.script() == QLocale::AnyScript ? QString() : QLocale::scriptToCode(locale.script());
  const QString region = locale.territory() == QLocale::AnyTerritory
                             ? QString()
                             : QLocale::territoryToCode(locale.territory());
  return L10nLocale(language, script, region);
}

QString L10nLocale::toString() const {
  QString out = _language;
  if (!_script.isEmpty()) out += u'_' + _script;
  if (!_region.isEmpty()) out += u'_' + _region;
  return out;
}

}  // namespace orlind::app
