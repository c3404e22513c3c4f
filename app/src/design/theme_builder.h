#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "design/accents.h"
#include "design/color_scheme.h"
#include "design/orlind_colors.h"
#include "design/tokens.h"
#include "design/typography.h"

namespace orlind::app {

// A complete theme: the scheme, the chat colour set, the type scale and the
// per-component values. Nothing of it is stored.
struct OrlindThemeData {
  Brightness brightness = Brightness::light;
  OrlindAccent accent;
  bool simple = false;
  double textScale = 1.0;  // every text style's font grows by it
  double contrastLevel = 0;
  ColorScheme scheme;
  TextTheme text;
  ComponentTokens tokens;
  std::optional<OrlindColors> colors;  // the one theme extension
};

// `textScale` is the app's text scale factor; a value that is not a positive
// number counts as 1.
OrlindThemeData buildOrlindTheme(Brightness brightness, OrlindAccent accent, bool simple,
                                 double textScale = 1.0);

// The set attached to the theme, else one built from teal and the theme's scheme.
OrlindColors orlindColorsOf(const OrlindThemeData& theme);

// Message text in bubbles; the bubble adds its colour.
TextStyle messageTextStyle(const OrlindThemeData& theme, bool simple);

// Full-width filled buttons of the onboarding screens.
struct ButtonStyle {
  double minHeight = 0;  // width unbounded
  TextStyle text;
};
ButtonStyle onboardingButtonStyle(const OrlindThemeData& theme);

// Rows that would be crowded at large text on a narrow window.
bool crowdedText(double textScale, double windowWidth);

// Licences of the design fonts and the voice codec, registered once per process.
struct LicenseEntry {
  QStringList packages;
  QString asset;  // resource path under ":/"
};
void registerDesignLicenses();
std::vector<LicenseEntry> registeredLicenses();
// The entries whose text loads, with their text; an entry whose asset is
// missing is left out and the others still appear.
std::vector<std::pair<LicenseEntry, QString>> loadLicenses();

}  // namespace orlind::app
