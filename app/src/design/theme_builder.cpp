#include "design/theme_builder.h"

#include <QFile>
#include <cmath>
#include <mutex>

namespace orlind::app {

namespace {

std::mutex& licenseMutex() {
  static std::mutex m;
  return m;
}

std::vector<LicenseEntry>& licenseRegistry() {
  static std::vector<LicenseEntry> entries;
  return entries;
}

void overrideScheme(ColorScheme& s, OrlindAccent accent) {
  if (!s.isDark()) {
    s.primary = accent.lightBubble()[1];
    s.surface = 0xFFFFFFFF;
    s.surfaceContainerLowest = 0xFFFFFFFF;
    s.surfaceContainerLow = 0xFFF7F8FA;
    s.surfaceContainer = 0xFFF2F4F7;
    s.surfaceContainerHigh = 0xFFECEFF3;
    s.surfaceContainerHighest = 0xFFE5E9EE;
  } else {
    s.surface = 0xFF0D1318;
    s.surfaceContainerLowest = 0xFF080C10;
    s.surfaceContainerLow = 0xFF161F27;
    s.surfaceContainer = 0xFF1C2731;
    s.surfaceContainerHigh = 0xFF24313C;
    s.surfaceContainerHighest = 0xFF2C3B48;
    s.outlineVariant = 0xFF34434F;
  }
}

ComponentTokens buildTokens(const ColorScheme& s, const TextTheme& t, bool dark, bool simple) {
  ComponentTokens k;
  const QRgb low = s.surfaceContainerLow ? s.surfaceContainerLow : s.surface;
  k.scaffoldBackground = s.surface;
  k.hoverColor = withAlphaF(s.primary, dark ? 0.08 : 0.05);
  k.visualDensity = simple ? -1 : 0;

  k.appBarBackground = s.surface;
  k.appBarForeground = s.onSurface;
  k.appBarTitle = t[TextTheme::titleLarge].withSize(simple ? 22 : 19);
  k.appBarTitleColor = s.onSurface;
  k.appBarLineColor = withAlphaF(s.outlineVariant, 0.5);
  k.appBarLineWidth = 0.5;

  k.buttonMinWidth = 64;
  k.buttonHeight = simple ? 56 : 44;
  k.buttonText = t[TextTheme::labelLarge];
  k.outlinedButtonSide = s.outline;
  k.textButtonHeight = simple ? 48 : 40;

  k.iconButtonHover = withAlphaF(s.onSurface, 0.06);
  k.iconButtonSize = simple ? 48 : 40;

  k.listTileRadius = 14;
  k.listTileSelectedColor = s.onSurface;
  k.listTileIconColor = s.onSurfaceVariant;
  k.listTileTitle = t[TextTheme::titleMedium].withWeight(500);
  k.listTileTitleColor = s.onSurface;
  k.listTileSelectedTileColor = withAlphaF(s.primary, dark ? 0.18 : 0.10);
  k.listTileMinVerticalPadding = simple ? 14 : 8;

  k.bottomBarHeight = simple ? 88 : 72;
  k.bottomBarBackground = low;
  k.navIndicator = withAlphaF(s.primary, 0.16);
  k.railBackground = low;
  k.railLabel = t[TextTheme::labelMedium];
  k.railLabelColor = s.onSurfaceVariant;
  k.railSelectedLabel = t[TextTheme::labelMedium].withWeight(600);
  k.railSelectedLabelColor = s.primary;
  k.railSelectedIcon = s.primary;

  k.badgeBackground = s.primary;
  k.badgeText = s.onPrimary;
  k.badgeLabel = t[TextTheme::labelSmall].withWeight(700);
  k.badgePaddingH = 6;

  k.textFieldFill = s.surfaceContainerHigh;
  k.textFieldPaddingH = 16;
  k.textFieldPaddingV = 12;
  k.textFieldRadius = 24;
  k.textFieldFocusedWidth = 1.5;
  k.textFieldFocusedColor = s.primary;

  k.cardColor = low;
  k.dialogBackground = low;
  k.dialogTitle = t[TextTheme::titleLarge];
  k.dialogTitleColor = s.onSurface;
  k.sheetBackground = low;
  k.popupMenuColor = low;
  k.popupMenuText = t[TextTheme::bodyLarge];

  k.tooltipBackground = s.inverseSurface ? s.inverseSurface : s.onSurface;
  k.tooltipText = s.onInverseSurface ? s.onInverseSurface : s.surface;
  k.tooltipTextStyle = t[TextTheme::bodySmall];
  k.tooltipWaitMs = 500;

  k.segmentSelected = withAlphaF(s.primary, 0.16);
  k.switchThumbIconSize = 14;
  k.dividerColor = withAlphaF(s.outlineVariant, 0.6);
  k.dividerThickness = 0.6;
  k.dividerSpace = 1;
  k.fabBackground = s.primary;
  k.fabForeground = s.onPrimary;
  k.fabRadius = 18;
#if defined(Q_OS_MACOS) || defined(Q_OS_IOS)
  k.pageTransition = QStringLiteral("slide");
#else
  k.pageTransition = QStringLiteral("fadeForward");
#endif
  return k;
}

}  // namespace

OrlindThemeData buildOrlindTheme(Brightness brightness, OrlindAccent accent, bool simple,
                                 double textScale) {
  registerDesignLicenses();
  OrlindThemeData theme;
  theme.brightness = brightness;
  theme.accent = accent;
  theme.simple = simple;
  theme.textScale = std::isfinite(textScale) && textScale > 0 ? textScale : 1.0;
  theme.contrastLevel = simple ? 1.0 : 0.0;
  theme.scheme = tonalSpotScheme(accent.seed(), brightness, theme.contrastLevel);
  overrideScheme(theme.scheme, accent);
  theme.text = orlindTextTheme(materialTextTheme());
  // Set on the type scale, the scale reaches every style derived from it (the
  // components', the message text's).
  for (TextStyle& style : theme.text.styles) style.scale = theme.textScale;
  theme.colors = OrlindColors::build(accent, theme.scheme);
  theme.tokens = buildTokens(theme.scheme, theme.text, brightness == Brightness::dark, simple);
  return theme;
}

OrlindColors orlindColorsOf(const OrlindThemeData& theme) {
  if (theme.colors) return *theme.colors;
  return OrlindColors::build(OrlindAccent::teal, theme.scheme);
}

TextStyle messageTextStyle(const OrlindThemeData& theme, bool simple) {
  TextStyle s = simple ? theme.text[TextTheme::titleMedium].withWeight(400).withSize(19)
                       : theme.text[TextTheme::bodyLarge].withSize(15.5);
  s.height = 1.35;
  return s;
}

ButtonStyle onboardingButtonStyle(const OrlindThemeData& theme) {
  return {52, theme.text[TextTheme::titleMedium]};
}

bool crowdedText(double textScale, double windowWidth) {
  return textScale >= 1.4 && windowWidth < 600;
}

void registerDesignLicenses() {
  static std::once_flag once;
  std::call_once(once, [] {
    const QString inter = QStringLiteral("Inter (font)");
    const QString flags = QStringLiteral("Twemoji Country Flags (font)");
    std::lock_guard lock(licenseMutex());
    licenseRegistry() = {
        {{inter}, QStringLiteral("assets/fonts/Inter-OFL.txt")},
        {{flags}, QStringLiteral("assets/fonts/TwemojiCountryFlags-LICENSE.md")},
        {{inter, flags}, QStringLiteral("assets/fonts/NOTICE.md")},
        {{QStringLiteral("libopus (voice codec)")},
         QStringLiteral("assets/licenses/libopus-COPYING.txt")},
    };
  });
}

std::vector<LicenseEntry> registeredLicenses() {
  std::lock_guard lock(licenseMutex());
  return licenseRegistry();
}

std::vector<std::pair<LicenseEntry, QString>> loadLicenses() {
  std::vector<std::pair<LicenseEntry, QString>> out;
  for (const LicenseEntry& e : registeredLicenses()) {
    QFile f(QStringLiteral(":/") + e.asset);
    if (!f.open(QIODevice::ReadOnly)) continue;
    out.emplace_back(e, QString::fromUtf8(f.readAll()));
  }
  return out;
}

}  // namespace orlind::app
