#include "design/color_scheme.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "design/hct.h"

namespace orlind::app {

namespace {

struct TonalPalette {
  double hue = 0;
  double chroma = 0;
  QRgb tone(double t) const { return solveHct(hue, chroma, t); }
};

struct Palettes {
  TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

struct Scheme {
  bool dark = false;
  double contrast = 0;
  Palettes palettes;
};

// Contrast wanted at the four contrast levels -1, 0, 0.5 and 1.
struct ContrastCurve {
  double low, normal, medium, high;
  double at(double level) const {
    auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    if (level <= -1.0) return low;
    if (level < 0.0) return lerp(low, normal, level + 1.0);
    if (level < 0.5) return lerp(normal, medium, level / 0.5);
    if (level < 1.0) return lerp(medium, high, (level - 0.5) / 0.5);
    return high;
  }
};

double ratioOfYs(double y1, double y2) {
  const double lighter = std::max(y1, y2), darker = std::min(y1, y2);
  return (lighter + 5.0) / (darker + 5.0);
}

double ratioOfTones(double a, double b) {
  return ratioOfYs(yFromLstar(std::clamp(a, 0.0, 100.0)), yFromLstar(std::clamp(b, 0.0, 100.0)));
}

// A tone lighter (or darker) than `tone` by `ratio`, or -1 when none exists.
double lighterTone(double tone, double ratio) {
  if (tone < 0 || tone > 100) return -1;
  const double darkY = yFromLstar(tone);
  const double lightY = ratio * (darkY + 5.0) - 5.0;
  const double real = ratioOfYs(lightY, darkY);
  if (real < ratio && std::abs(real - ratio) > 0.04) return -1;
  const double v = lstarFromY(lightY) + 0.4;
  return v < 0 || v > 100 ? -1 : v;
}

double darkerTone(double tone, double ratio) {
  if (tone < 0 || tone > 100) return -1;
  const double lightY = yFromLstar(tone);
  const double darkY = (lightY + 5.0) / ratio - 5.0;
  const double real = ratioOfYs(lightY, darkY);
  if (real < ratio && std::abs(real - ratio) > 0.04) return -1;
  const double v = lstarFromY(darkY) - 0.4;
  return v < 0 || v > 100 ? -1 : v;
}

double lighterUnsafe(double tone, double ratio) {
  const double v = lighterTone(tone, ratio);
  return v < 0 ? 100 : v;
}

double darkerUnsafe(double tone, double ratio) {
  const double v = darkerTone(tone, ratio);
  return v < 0 ? 0 : v;
}

bool prefersLightForeground(double tone) {
  return std::round(tone) < 60.0;
}

double foregroundTone(double bgTone, double ratio) {
  const double lighter = lighterUnsafe(bgTone, ratio);
  const double darker = darkerUnsafe(bgTone, ratio);
  const double lighterRatio = ratioOfTones(lighter, bgTone);
  const double darkerRatio = ratioOfTones(darker, bgTone);
  if (prefersLightForeground(bgTone)) {
    const bool negligible =
        std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
    return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligible ? lighter : darker;
  }
  return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

struct DynamicColor;
using ColorRef = const DynamicColor*;

struct ToneDeltaPair {
  ColorRef roleA;
  ColorRef roleB;
  double delta;
  bool nearer;  // roleA is the one nearer the background
};

// One role: its palette, its starting tone, and what it must contrast with.
struct DynamicColor {
  std::function<const TonalPalette&(const Scheme&)> palette;
  std::function<double(const Scheme&)> tone;
  bool isBackground = false;
  std::function<ColorRef(const Scheme&)> background;
  std::optional<ContrastCurve> curve;
  std::function<std::optional<ToneDeltaPair>(const Scheme&)> pair;

  QRgb argb(const Scheme& s) const { return palette(s).tone(toneIn(s)); }
  double toneIn(const Scheme& s) const;
};

double DynamicColor::toneIn(const Scheme& s) const {
  const bool decreasing = s.contrast < 0;
  const auto tdp = pair ? pair(s) : std::nullopt;
  if (tdp) {
    const double bgTone = background(s)->toneIn(s);
    const bool aIsNearer = tdp->nearer;
    const DynamicColor* nearer = aIsNearer ? tdp->roleA : tdp->roleB;
    const DynamicColor* farther = aIsNearer ? tdp->roleB : tdp->roleA;
    const bool amNearer = this == nearer;
    const double expansion = s.dark ? 1.0 : -1.0;
    const double delta = tdp->delta;
    const double nContrast = nearer->curve->at(s.contrast);
    const double fContrast = farther->curve->at(s.contrast);
    const double nInitial = nearer->tone(s);
    double nTone =
        ratioOfTones(bgTone, nInitial) >= nContrast ? nInitial : foregroundTone(bgTone, nContrast);
    const double fInitial = farther->tone(s);
    double fTone =
        ratioOfTones(bgTone, fInitial) >= fContrast ? fInitial : foregroundTone(bgTone, fContrast);
    if (decreasing) {
      nTone = foregroundTone(bgTone, nContrast);
      fTone = foregroundTone(bgTone, fContrast);
    }
    if ((fTone - nTone) * expansion < delta) {
      fTone = std::clamp(nTone + delta * expansion, 0.0, 100.0);
      if ((fTone - nTone) * expansion < delta) {
        nTone = std::clamp(fTone - delta * expansion, 0.0, 100.0);
      }
    }
    // Tones 50..59 contrast badly with both black and white: step out of them.
    if (50 <= nTone && nTone < 60) {
      if (expansion > 0) {
        nTone = 60;
        fTone = std::max(fTone, nTone + delta * expansion);
      } else {
        nTone = 49;
        fTone = std::min(fTone, nTone + delta * expansion);
      }
    } else if (50 <= fTone && fTone < 60) {
      fTone = expansion > 0 ? 60 : 49;
    }
    return amNearer ? nTone : fTone;
  }

  double answer = tone(s);
  if (!background) return answer;
  const double bgTone = background(s)->toneIn(s);
  const double desired = curve->at(s.contrast);
  if (ratioOfTones(bgTone, answer) < desired) answer = foregroundTone(bgTone, desired);
  if (decreasing) answer = foregroundTone(bgTone, desired);
  if (isBackground && 50 <= answer && answer < 60) {
    answer = ratioOfTones(49, bgTone) >= desired ? 49 : 60;
  }
  return answer;
}

using Tone = std::function<double(const Scheme&)>;

Tone byMode(double light, double dark) {
  return [=](const Scheme& s) { return s.dark ? dark : light; };
}

Tone byModeCurve(ContrastCurve light, ContrastCurve dark) {
  return [=](const Scheme& s) { return s.dark ? dark.at(s.contrast) : light.at(s.contrast); };
}

const TonalPalette& primaryP(const Scheme& s) {
  return s.palettes.primary;
}
const TonalPalette& secondaryP(const Scheme& s) {
  return s.palettes.secondary;
}
const TonalPalette& tertiaryP(const Scheme& s) {
  return s.palettes.tertiary;
}
const TonalPalette& neutralP(const Scheme& s) {
  return s.palettes.neutral;
}
const TonalPalette& neutralVariantP(const Scheme& s) {
  return s.palettes.neutralVariant;
}
const TonalPalette& errorP(const Scheme& s) {
  return s.palettes.error;
}

// The role set, built once; roles point at each other.
struct Roles {
  DynamicColor surface, surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow,
      surfaceContainer, surfaceContainerHigh, surfaceContainerHighest, onSurface, surfaceVariant,
      onSurfaceVariant, inverseSurface, onInverseSurface, outline, outlineVariant, shadow, scrim,
      surfaceTint, primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary,
      secondary, onSecondary, secondaryContainer, onSecondaryContainer, tertiary, onTertiary,
      tertiaryContainer, onTertiaryContainer, error, onError, errorContainer, onErrorContainer;

  static const Roles& get() {
    static const Roles roles;
    return roles;
  }

 private:
  Roles() {
    auto highest = [this](const Scheme& s) -> ColorRef {
      return s.dark ? &surfaceBright : &surfaceDim;
    };
    auto bg = [](const DynamicColor& c) { return [&c](const Scheme&) -> ColorRef { return &c; }; };
    const ContrastCurve text{4.5, 7, 11, 21};
    const ContrastCurve onContainer{3, 4.5, 7, 11};
    const ContrastCurve accent{3, 4.5, 7, 7};
    const ContrastCurve container{1, 1, 3, 4.5};

    surface = {neutralP, byMode(98, 6), true, {}, {}, {}};
    surfaceDim = {neutralP, byModeCurve({87, 87, 80, 75}, {6, 6, 6, 6}), true, {}, {}, {}};
    surfaceBright = {neutralP, byModeCurve({98, 98, 98, 98}, {24, 24, 29, 34}), true, {}, {}, {}};
    surfaceContainerLowest = {
        neutralP, byModeCurve({100, 100, 100, 100}, {4, 4, 2, 0}), true, {}, {}, {}};
    surfaceContainerLow = {neutralP, byModeCurve({96, 96, 96, 95}, {10, 10, 11, 12}), true, {}, {},
                           {}};
    surfaceContainer = {neutralP, byModeCurve({94, 94, 92, 90}, {12, 12, 16, 20}), true, {}, {},
                        {}};
    surfaceContainerHigh = {neutralP, byModeCurve({92, 92, 88, 85}, {17, 17, 21, 25}), true, {}, {},
                            {}};
    surfaceContainerHighest = {
        neutralP, byModeCurve({90, 90, 84, 80}, {22, 22, 26, 30}), true, {}, {}, {}};
    onSurface = {neutralP, byMode(10, 90), false, highest, text, {}};
    surfaceVariant = {neutralVariantP, byMode(90, 30), true, {}, {}, {}};
    onSurfaceVariant = {
        neutralVariantP, byMode(30, 80), false, highest, ContrastCurve{3, 4.5, 7, 11}, {}};
    inverseSurface = {neutralP, byMode(20, 90), false, {}, {}, {}};
    onInverseSurface = {neutralP, byMode(95, 20), false, bg(inverseSurface), text, {}};
    outline = {neutralVariantP, byMode(50, 60), false, highest, ContrastCurve{1.5, 3, 4.5, 7}, {}};
    outlineVariant = {
        neutralVariantP, byMode(80, 30), false, highest, ContrastCurve{1, 1, 3, 4.5}, {}};
    shadow = {neutralP, byMode(0, 0), false, {}, {}, {}};
    scrim = {neutralP, byMode(0, 0), false, {}, {}, {}};
    surfaceTint = {primaryP, byMode(40, 80), true, {}, {}, {}};

    auto accentGroup = [&](DynamicColor& main, DynamicColor& onMain, DynamicColor& cont,
                           DynamicColor& onCont, auto palette) {
      auto pairOf = [&main, &cont](const Scheme&) -> std::optional<ToneDeltaPair> {
        return ToneDeltaPair{&cont, &main, 10, true};
      };
      main = {palette, byMode(40, 80), true, highest, accent, pairOf};
      onMain = {palette, byMode(100, 20), false, bg(main), text, {}};
      cont = {palette, byMode(90, 30), true, highest, container, pairOf};
      onCont = {palette, byMode(30, 90), false, bg(cont), onContainer, {}};
    };
    accentGroup(primary, onPrimary, primaryContainer, onPrimaryContainer, primaryP);
    accentGroup(secondary, onSecondary, secondaryContainer, onSecondaryContainer, secondaryP);
    accentGroup(tertiary, onTertiary, tertiaryContainer, onTertiaryContainer, tertiaryP);
    accentGroup(error, onError, errorContainer, onErrorContainer, errorP);
    inversePrimary = {primaryP, byMode(80, 40), false, bg(inverseSurface), accent, {}};
  }
};

double sanitize(double degrees) {
  const double d = std::fmod(degrees, 360.0);
  return d < 0 ? d + 360.0 : d;
}

}  // namespace

double contrastRatioOfTones(double toneA, double toneB) {
  return ratioOfTones(toneA, toneB);
}

ColorScheme tonalSpotScheme(QRgb seed, Brightness brightness, double contrastLevel) {
  const Hct source = Hct::fromArgb(seed);
  Scheme s;
  s.dark = brightness == Brightness::dark;
  s.contrast = std::clamp(contrastLevel, -1.0, 1.0);
  const double hue = source.hue();
  s.palettes = {{hue, 36}, {hue, 16}, {sanitize(hue + 60), 24}, {hue, 6}, {hue, 8}, {25, 84}};

  const Roles& r = Roles::get();
  ColorScheme c;
  c.brightness = brightness;
  c.primary = r.primary.argb(s);
  c.onPrimary = r.onPrimary.argb(s);
  c.primaryContainer = r.primaryContainer.argb(s);
  c.onPrimaryContainer = r.onPrimaryContainer.argb(s);
  c.inversePrimary = r.inversePrimary.argb(s);
  c.secondary = r.secondary.argb(s);
  c.onSecondary = r.onSecondary.argb(s);
  c.secondaryContainer = r.secondaryContainer.argb(s);
  c.onSecondaryContainer = r.onSecondaryContainer.argb(s);
  c.tertiary = r.tertiary.argb(s);
  c.onTertiary = r.onTertiary.argb(s);
  c.tertiaryContainer = r.tertiaryContainer.argb(s);
  c.onTertiaryContainer = r.onTertiaryContainer.argb(s);
  c.error = r.error.argb(s);
  c.onError = r.onError.argb(s);
  c.errorContainer = r.errorContainer.argb(s);
  c.onErrorContainer = r.onErrorContainer.argb(s);
  c.surface = r.surface.argb(s);
  c.onSurface = r.onSurface.argb(s);
  c.surfaceVariant = r.surfaceVariant.argb(s);
  c.onSurfaceVariant = r.onSurfaceVariant.argb(s);
  c.surfaceDim = r.surfaceDim.argb(s);
  c.surfaceBright = r.surfaceBright.argb(s);
  c.surfaceContainerLowest = r.surfaceContainerLowest.argb(s);
  c.surfaceContainerLow = r.surfaceContainerLow.argb(s);
  c.surfaceContainer = r.surfaceContainer.argb(s);
  c.surfaceContainerHigh = r.surfaceContainerHigh.argb(s);
  c.surfaceContainerHighest = r.surfaceContainerHighest.argb(s);
  c.inverseSurface = r.inverseSurface.argb(s);
  c.onInverseSurface = r.onInverseSurface.argb(s);
  c.outline = r.outline.argb(s);
  c.outlineVariant = r.outlineVariant.argb(s);
  c.shadow = r.shadow.argb(s);
  c.scrim = r.scrim.argb(s);
  c.surfaceTint = r.surfaceTint.argb(s);
  return c;
}

}  // namespace orlind::app
