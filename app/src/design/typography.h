#pragma once

#include <QFont>
#include <QString>
#include <array>

namespace orlind::app {

// One text style: size, weight and letter spacing in logical pixels, and the
// line height as a multiple of the size (1.5 at size 16 is a 24-pixel line).
// `scale` is the person's text scale: the font and its line grow by it, the
// letter spacing stays; styles derived with withSize keep it.
struct TextStyle {
  double size = 14;
  int weight = 400;
  double letterSpacing = 0;
  double height = 1.0;
  double scale = 1.0;

  QFont font() const;
  double shownSize() const { return size * scale; }
  double lineHeightPx() const { return shownSize() * height; }
  TextStyle withSize(double s) const {
    TextStyle t = *this;
    t.size = s;
    return t;
  }
  TextStyle withWeight(int w) const {
    TextStyle t = *this;
    t.weight = w;
    return t;
  }
};

// The fifteen styles of the type scale, in this order.
struct TextTheme {
  enum Role {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall
  };
  static constexpr int count = 15;
  std::array<TextStyle, count> styles;

  const TextStyle& operator[](Role r) const { return styles[r]; }
  TextStyle& operator[](Role r) { return styles[r]; }
  static QString roleName(Role r);
};

// Font families of every style: the text face, then the flag face for
// regional-indicator pairs the text face lacks.
QStringList orlindFontFamilies();

// The Material 3 type scale the app's scale starts from.
TextTheme materialTextTheme();
// The app's text theme derived from `base`.
TextTheme orlindTextTheme(const TextTheme& base);

}  // namespace orlind::app
