#include "design/script_font.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>
#include <optional>

namespace orlind::app {

namespace {

// The scripts Qt shapes through a font's own tables, as their writing systems.
std::optional<QFontDatabase::WritingSystem> shapedWritingSystem(QChar::Script script) {
  using W = QFontDatabase;
  static const QHash<int, W::WritingSystem> systems = {
      {QChar::Script_Arabic, W::Arabic},
      {QChar::Script_Hebrew, W::Hebrew},
      {QChar::Script_Syriac, W::Syriac},
      {QChar::Script_Thaana, W::Thaana},
      {QChar::Script_Devanagari, W::Devanagari},
      {QChar::Script_Bengali, W::Bengali},
      {QChar::Script_Gurmukhi, W::Gurmukhi},
      {QChar::Script_Gujarati, W::Gujarati},
      {QChar::Script_Oriya, W::Oriya},
      {QChar::Script_Tamil, W::Tamil},
      {QChar::Script_Telugu, W::Telugu},
      {QChar::Script_Kannada, W::Kannada},
      {QChar::Script_Malayalam, W::Malayalam},
      {QChar::Script_Sinhala, W::Sinhala},
      {QChar::Script_Thai, W::Thai},
      {QChar::Script_Lao, W::Lao},
      {QChar::Script_Tibetan, W::Tibetan},
      {QChar::Script_Myanmar, W::Myanmar},
      {QChar::Script_Khmer, W::Khmer},
  };
  const auto it = systems.constFind(script);
  if (it == systems.constEnd()) return std::nullopt;
  return *it;
}

QChar::Script firstScript(const QString& text) {
  for (int i = 0; i < text.size(); ++i) {
    const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                           ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                           : text.at(i).unicode();
    const QChar::Script s = QChar::script(c);
    if (s != QChar::Script_Common && s != QChar::Script_Inherited && s != QChar::Script_Unknown)
      return s;
  }
  return QChar::Script_Common;
}

// A family that has the writing system, a sans face first; empty when none has it.
QString familyFor(QFontDatabase::WritingSystem system) {
  static QHash<int, QString> chosen;
  if (const auto it = chosen.constFind(system); it != chosen.constEnd()) return *it;
  const QStringList families = QFontDatabase::families(system);
  QString pick;
  for (const QString& f : families) {
    if (f.contains(QLatin1String("Sans"), Qt::CaseInsensitive) &&
        QFontDatabase::isSmoothlyScalable(f)) {
      pick = f;
      break;
    }
  }
  if (pick.isEmpty() && !families.isEmpty()) pick = families.first();
  chosen.insert(system, pick);
  return pick;
}

}  // namespace

QFont scriptFont(const QFont& font, const QString& text) {
  const auto system = shapedWritingSystem(firstScript(text));
  if (!system) return font;
  const QStringList families =
      font.families().isEmpty() ? QStringList{font.family()} : font.families();
  if (QFontDatabase::writingSystems(families.first()).contains(*system)) return font;
  const QString family = familyFor(*system);
  if (family.isEmpty()) return font;
  QFont out = font;
  out.setFamilies(QStringList{family} + families);
  return out;
}

}  // namespace orlind::app
