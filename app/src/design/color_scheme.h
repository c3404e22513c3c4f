#pragma once

#include <QtGui/QRgb>

namespace orlind::app {

enum class Brightness { light, dark };

// The colour roles of a Material 3 colour scheme, every one 0xAARRGGBB.
struct ColorScheme {
  Brightness brightness = Brightness::light;
  QRgb primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0;
  QRgb inversePrimary = 0;
  QRgb secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
  QRgb tertiary = 0, onTertiary = 0, tertiaryContainer = 0, onTertiaryContainer = 0;
  QRgb error = 0, onError = 0, errorContainer = 0, onErrorContainer = 0;
  QRgb surface = 0, onSurface = 0, surfaceVariant = 0, onSurfaceVariant = 0;
  QRgb surfaceDim = 0, surfaceBright = 0;
  QRgb surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0;
  QRgb surfaceContainerHigh = 0, surfaceContainerHighest = 0;
  QRgb inverseSurface = 0, onInverseSurface = 0;
  QRgb outline = 0, outlineVariant = 0;
  QRgb shadow = 0, scrim = 0, surfaceTint = 0;

  bool isDark() const { return brightness == Brightness::dark; }
};

// A scheme seeded from one colour by the tonal-spot variant of Material 3
// dynamic colour. `contrastLevel` runs from -1 (reduced) over 0 (standard)
// to 1 (high).
ColorScheme tonalSpotScheme(QRgb seed, Brightness brightness, double contrastLevel);

// WCAG contrast ratio of two tones (L*), and the tone a foreground needs to
// reach `ratio` on a background tone.
double contrastRatioOfTones(double toneA, double toneB);

}  // namespace orlind::app
