#include "design/typography.h"

#include "design/font_assets.h"

#include <QStringList>
#include <cmath>

namespace orlind::app {

namespace {
QString& textFamily() {
  static QString family = QStringLiteral("Inter");
  return family;
}
}  // namespace

QStringList orlindFontFamilies() { return {textFamily(), QStringLiteral("OrlindFlags")}; }

void setTextFontFamily(const QString& family) { textFamily() = family; }

QFont TextStyle::font() const {
  QFont f;
  f.setFamilies(orlindFontFamilies());
  const double px = shownSize();
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  // Fractional sizes (12.5, 15.5) keep their exact value where the engine can.
  if (std::abs(px - std::round(px)) > 1e-9) f.setPointSizeF(px * 0.75);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

QString TextTheme::roleName(Role r) {
  static const char* const kNames[count] = {
      "displayLarge",  "displayMedium", "displaySmall", "headlineLarge", "headlineMedium",
      "headlineSmall", "titleLarge",    "titleMedium",  "titleSmall",    "bodyLarge",
      "bodyMedium",    "bodySmall",     "labelLarge",   "labelMedium",   "labelSmall"};
  return QString::fromLatin1(kNames[r]);
}

TextTheme materialTextTheme() {
  // Size, weight, letter spacing, line height / size.
  TextTheme t;
  t.styles = {{{57, 400, -0.25, 64.0 / 57},
               {45, 400, 0, 52.0 / 45},
               {36, 400, 0, 44.0 / 36},
               {32, 400, 0, 40.0 / 32},
               {28, 400, 0, 36.0 / 28},
               {24, 400, 0, 32.0 / 24},
               {22, 400, 0, 28.0 / 22},
               {16, 500, 0.15, 24.0 / 16},
               {14, 500, 0.1, 20.0 / 14},
               {16, 400, 0.5, 24.0 / 16},
               {14, 400, 0.25, 20.0 / 14},
               {12, 400, 0.4, 16.0 / 12},
               {14, 500, 0.1, 20.0 / 14},
               {12, 500, 0.5, 16.0 / 12},
               {11, 500, 0.5, 16.0 / 11}}};
  return t;
}

TextTheme orlindTextTheme(const TextTheme& base) {
  struct Change {
    int weight;  // 0 keeps the base
    bool spacingSet;
    double spacing;
    double size;  // 0 keeps the base
  };
  static constexpr Change kChanges[TextTheme::count] = {
      {0, true, -0.5, 0},   {0, true, -0.4, 0},   {0, true, -0.3, 0},   {700, true, -0.3, 0},
      {700, true, -0.2, 0}, {600, true, -0.1, 0}, {600, true, -0.1, 0}, {600, true, 0, 0},
      {600, false, 0, 0},   {0, true, 0, 0},      {0, true, 0, 15},     {0, true, 0.1, 13},
      {600, false, 0, 15},  {500, false, 0, 0},   {500, false, 0, 0}};
  TextTheme t = base;
  for (int i = 0; i < TextTheme::count; ++i) {
    const Change& c = kChanges[i];
    TextStyle& s = t.styles[i];
    if (c.weight) s.weight = c.weight;
    if (c.spacingSet) s.letterSpacing = c.spacing;
    if (c.size > 0) s.size = c.size;
  }
  return t;
}

}  // namespace orlind::app
