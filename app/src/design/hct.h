#pragma once

#include <QtGui/QRgb>

namespace orlind::app {

// Colour appearance under the default viewing conditions (sRGB, D65, an
// average surround, a background of L* 50), as the seeded colour scheme uses it.
struct Cam16 {
  double hue = 0;     // degrees, 0..360
  double chroma = 0;  // CAM16 C
  double j = 0;       // lightness J
};

Cam16 cam16FromArgb(QRgb argb);

// L* of the CIE L*a*b* space (0..100) and the relative luminance Y (0..100).
double lstarFromArgb(QRgb argb);
double yFromLstar(double lstar);
double lstarFromY(double y);

// Hue, chroma and tone: CAM16 hue and chroma with L* as the tone. Building
// one from the three numbers gives the sRGB colour of that hue and tone with
// the chroma asked for, or the most chroma that sRGB holds at that hue and tone.
class Hct {
 public:
  static Hct fromArgb(QRgb argb);
  static Hct from(double hue, double chroma, double tone);

  double hue() const { return _hue; }
  double chroma() const { return _chroma; }
  double tone() const { return _tone; }
  QRgb toArgb() const { return _argb; }

 private:
  explicit Hct(QRgb argb);
  QRgb _argb = 0;
  double _hue = 0;
  double _chroma = 0;
  double _tone = 0;
};

// The sRGB colour nearest to hue, chroma and tone (L*), chroma reduced to
// what the gamut holds.
QRgb solveHct(double hueDegrees, double chroma, double lstar);

}  // namespace orlind::app
