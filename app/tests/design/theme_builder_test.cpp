#include "design/theme_builder.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <cmath>

#include "design/orlind_theme.h"

namespace orlind::app {
namespace {

TEST(ThemeBuilder, PrimaryIsOverriddenOnlyInLight) {
  const auto light = buildOrlindTheme(Brightness::light, OrlindAccent::blue, false);
  const auto dark = buildOrlindTheme(Brightness::dark, OrlindAccent::blue, false);
  EXPECT_EQ(light.scheme.primary, 0xFF1D4ED8u);
  EXPECT_NE(dark.scheme.primary, 0xFF1D4ED8u);
  EXPECT_EQ(dark.scheme.primary,
            tonalSpotScheme(OrlindAccent(OrlindAccent::blue).seed(), Brightness::dark, 0).primary);
}

TEST(ThemeBuilder, SurfacesAreFixedPerBrightness) {
  const auto light = buildOrlindTheme(Brightness::light, OrlindAccent::rose, false);
  EXPECT_EQ(light.scheme.surface, 0xFFFFFFFFu);
  EXPECT_EQ(light.scheme.surfaceContainerLowest, 0xFFFFFFFFu);
  EXPECT_EQ(light.scheme.surfaceContainerLow, 0xFFF7F8FAu);
  EXPECT_EQ(light.scheme.surfaceContainer, 0xFFF2F4F7u);
  EXPECT_EQ(light.scheme.surfaceContainerHigh, 0xFFECEFF3u);
  EXPECT_EQ(light.scheme.surfaceContainerHighest, 0xFFE5E9EEu);
  const auto dark = buildOrlindTheme(Brightness::dark, OrlindAccent::rose, false);
  EXPECT_EQ(dark.scheme.surface, 0xFF0D1318u);
  EXPECT_EQ(dark.scheme.surfaceContainerLowest, 0xFF080C10u);
  EXPECT_EQ(dark.scheme.surfaceContainerLow, 0xFF161F27u);
  EXPECT_EQ(dark.scheme.surfaceContainer, 0xFF1C2731u);
  EXPECT_EQ(dark.scheme.surfaceContainerHigh, 0xFF24313Cu);
  EXPECT_EQ(dark.scheme.surfaceContainerHighest, 0xFF2C3B48u);
  EXPECT_EQ(dark.scheme.outlineVariant, 0xFF34434Fu);
  // The chat set is built from the final scheme.
  ASSERT_TRUE(dark.colors.has_value());
  EXPECT_EQ(dark.colors->onIncoming, dark.scheme.onSurface);
  EXPECT_EQ(dark.colors->accent, OrlindAccent(OrlindAccent::rose));
  EXPECT_EQ(dark.tokens.cardColor, 0xFF161F27u);
  EXPECT_EQ(dark.tokens.textFieldFill, 0xFF24313Cu);
}

TEST(ThemeBuilder, SimpleModeChangesEverySizeAtOnce) {
  const auto normal = buildOrlindTheme(Brightness::light, OrlindAccent::teal, false);
  const auto simple = buildOrlindTheme(Brightness::light, OrlindAccent::teal, true);
  EXPECT_EQ(normal.tokens.buttonHeight, 44);
  EXPECT_EQ(simple.tokens.buttonHeight, 56);
  EXPECT_EQ(normal.tokens.listTileMinVerticalPadding, 8);
  EXPECT_EQ(simple.tokens.listTileMinVerticalPadding, 14);
  EXPECT_EQ(normal.tokens.bottomBarHeight, 72);
  EXPECT_EQ(simple.tokens.bottomBarHeight, 88);
  EXPECT_EQ(normal.tokens.appBarTitle.size, 19);
  EXPECT_EQ(simple.tokens.appBarTitle.size, 22);
  EXPECT_EQ(normal.contrastLevel, 0);
  EXPECT_EQ(simple.contrastLevel, 1);
  EXPECT_EQ(normal.tokens.visualDensity, 0);
  EXPECT_EQ(simple.tokens.visualDensity, -1);
  // High contrast shows in the seeded roles too (the light primary is fixed).
  EXPECT_NE(normal.scheme.onSurfaceVariant, simple.scheme.onSurfaceVariant);

  const TextStyle normalMessage = messageTextStyle(normal, false);
  EXPECT_EQ(normalMessage.size, 15.5);
  EXPECT_EQ(normalMessage.weight, 400);
  EXPECT_EQ(normalMessage.height, 1.35);
  const TextStyle simpleMessage = messageTextStyle(simple, true);
  EXPECT_EQ(simpleMessage.size, 19);
  EXPECT_EQ(simpleMessage.weight, 400);
  EXPECT_EQ(simpleMessage.height, 1.35);
}

// Every font the theme gives (the type scale, the components', the message text) and every
// line height grows by the text scale; the letter spacing stays. A scale that is not a
// positive number leaves the sizes as they are.
TEST(ThemeBuilder, TheTextScaleReachesEveryFontAndLineHeight) {
  const auto px = [](const QFont& f) {
    return f.pixelSize() > 0 ? double(f.pixelSize()) : f.pointSizeF() / 0.75;
  };
  OrlindTheme normal;
  struct Row {
    double scale;
    double grows;
  };
  for (const Row row :
       {Row{1.5, 1.5}, Row{0.85, 0.85}, Row{0, 1}, Row{-2, 1}, Row{std::nan(""), 1}}) {
    SCOPED_TRACE(row.scale);
    OrlindTheme scaled;
    scaled.setTextScale(row.scale);
    int fonts = 0;
    for (const auto& [from, to] : {std::pair<QObject*, QObject*>{normal.text(), scaled.text()},
                                   {normal.lineHeight(), scaled.lineHeight()},
                                   {normal.tokens(), scaled.tokens()}}) {
      const QMetaObject* meta = from->metaObject();
      for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        const QVariant a = p.read(from);
        const QVariant b = p.read(to);
        if (a.metaType() == QMetaType::fromType<QFont>()) {
          ++fonts;
          const QFont fa = a.value<QFont>();
          const QFont fb = b.value<QFont>();
          EXPECT_NEAR(px(fb), px(fa) * row.grows, 1e-6) << p.name();
          EXPECT_EQ(fb.letterSpacing(), fa.letterSpacing()) << p.name();
          EXPECT_EQ(fb.weight(), fa.weight()) << p.name();
        } else if (QByteArray(p.name()).endsWith("LineHeight") || from == normal.lineHeight()) {
          EXPECT_NEAR(b.toDouble(), a.toDouble() * row.grows, 1e-6) << p.name();
        }
      }
    }
    EXPECT_GE(fonts, TextTheme::count + 3);
  }
}

TEST(ThemeBuilder, ComponentTokensFollowTheScheme) {
  const auto dark = buildOrlindTheme(Brightness::dark, OrlindAccent::violet, false);
  const auto& k = dark.tokens;
  const auto& s = dark.scheme;
  EXPECT_EQ(k.hoverColor, withAlphaF(s.primary, 0.08));
  EXPECT_EQ(k.listTileSelectedTileColor, withAlphaF(s.primary, 0.18));
  EXPECT_EQ(k.navIndicator, withAlphaF(s.primary, 0.16));
  EXPECT_EQ(k.dividerColor, withAlphaF(s.outlineVariant, 0.6));
  EXPECT_EQ(k.appBarLineColor, withAlphaF(s.outlineVariant, 0.5));
  EXPECT_EQ(k.tooltipBackground, s.inverseSurface);
  EXPECT_EQ(k.tooltipText, s.onInverseSurface);
  EXPECT_EQ(k.badgeLabel.weight, 700);
  EXPECT_EQ(k.listTileTitle.weight, 500);
  EXPECT_EQ(k.railSelectedLabel.weight, 600);
  EXPECT_EQ(k.cardRadius, 16);
  EXPECT_EQ(k.dialogRadius, 24);
  EXPECT_EQ(k.textFieldRadius, 24);
  EXPECT_EQ(k.snackBarInset.bottom, 16);
  const auto light = buildOrlindTheme(Brightness::light, OrlindAccent::violet, false);
  EXPECT_EQ(light.tokens.hoverColor, withAlphaF(light.scheme.primary, 0.05));
  EXPECT_EQ(light.tokens.listTileSelectedTileColor, withAlphaF(light.scheme.primary, 0.10));
  EXPECT_EQ(onboardingButtonStyle(light).minHeight, 52);
}

TEST(Typography, AppScaleOverTheMaterialScale) {
  const TextTheme t = orlindTextTheme(materialTextTheme());
  const double sizes[] = {57, 45, 36, 32, 28, 24, 22, 16, 14, 16, 15, 13, 15, 12, 11};
  const int weights[] = {400, 400, 400, 700, 700, 600, 600, 600, 600, 400, 400, 400, 600, 500, 500};
  const double spacing[] = {-0.5, -0.4, -0.3, -0.3, -0.2, -0.1, -0.1, 0,
                            0.1,  0,    0,    0.1,  0.1,  0.5,  0.5};
  for (int i = 0; i < TextTheme::count; ++i) {
    SCOPED_TRACE(TextTheme::roleName(static_cast<TextTheme::Role>(i)).toStdString());
    EXPECT_EQ(t.styles[i].size, sizes[i]);
    EXPECT_EQ(t.styles[i].weight, weights[i]);
    EXPECT_DOUBLE_EQ(t.styles[i].letterSpacing, spacing[i]);
    // Line heights stay the base scale's multiples.
    EXPECT_EQ(t.styles[i].height, materialTextTheme().styles[i].height);
  }
  const QFont f = t[TextTheme::bodyLarge].font();
  EXPECT_EQ(f.families(), orlindFontFamilies());  // the text face, then the emoji and flags
  EXPECT_EQ(f.families().last(), "OrlindFlags");
  EXPECT_EQ(f.pixelSize(), 16);
}

TEST(ThemeBuilder, FallbackColourSetAndCrowdedText) {
  auto theme = buildOrlindTheme(Brightness::dark, OrlindAccent::coral, false);
  theme.colors.reset();
  const OrlindColors fallback = orlindColorsOf(theme);
  EXPECT_EQ(fallback.accent, OrlindAccent(OrlindAccent::teal));
  EXPECT_EQ(fallback.incomingBubble, 0xFF344656u);
  EXPECT_EQ(fallback.onIncoming, theme.scheme.onSurface);

  EXPECT_FALSE(crowdedText(1.39, 300));
  EXPECT_FALSE(crowdedText(2.0, 600));
  EXPECT_TRUE(crowdedText(1.4, 599));
}

TEST(ThemeBuilder, LicencesRegisterOnceAndMissingAssetsDropOut) {
  for (int i = 0; i < 5; ++i) buildOrlindTheme(Brightness::light, OrlindAccent::teal, i % 2);
  const auto entries = registeredLicenses();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].packages, (QStringList{"Inter (font)", "Twemoji Country Flags (font)"}));
  EXPECT_EQ(entries[3].asset, "assets/licenses/libopus-COPYING.txt");
  // Only assets present in the resources load; the rest are left out quietly.
  const auto loaded = loadLicenses();
  for (const auto& [entry, text] : loaded) EXPECT_FALSE(text.isEmpty());
  // The flags come from the system's emoji font, so the flags font's own licence
  // is not among the assets and its entry drops out.
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0].first.asset, "assets/fonts/Inter-OFL.txt");
  EXPECT_TRUE(loaded[0].second.contains("SIL Open Font License, Version 1.1"));
  EXPECT_EQ(loaded[1].first.asset, "assets/fonts/NOTICE.md");
  EXPECT_EQ(loaded[2].first.asset, "assets/licenses/libopus-COPYING.txt");
  EXPECT_TRUE(loaded[2].second.contains("BSD-3-clause"));
}

}  // namespace
}  // namespace orlind::app
