#include "design/color_scheme.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include "design/accents.h"
#include "design/hct.h"

namespace orlind::app {
namespace {

QString hex(QRgb c) {
  return QString("0x%1").arg(c, 8, 16, QChar('0')).toUpper().replace("0X", "0x");
}

// Expected schemes were produced once by the reference implementation of
// Material 3 dynamic colour (tonal spot) for every accent seed, both
// brightnesses and four contrast levels.
TEST(ColorScheme, TonalSpotMatchesReferenceForEveryAccent) {
  QFile file(QStringLiteral(ORLIND_TEST_DATA_DIR "/tonal_spot_oracle.tsv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&file);
  const QStringList header = in.readLine().split('\t');
  int rows = 0;
  while (!in.atEnd()) {
    const QStringList f = in.readLine().split('\t');
    if (f.size() != header.size()) continue;
    const OrlindAccent accent = OrlindAccent::fromId(f[0]);
    ASSERT_EQ(accent.id(), f[0]);
    const Brightness b = f[1] == "1" ? Brightness::dark : Brightness::light;
    const double contrast = f[2].toDouble();
    const ColorScheme s = tonalSpotScheme(accent.seed(), b, contrast);
    const QRgb got[] = {s.primary,
                        s.onPrimary,
                        s.primaryContainer,
                        s.onPrimaryContainer,
                        s.inversePrimary,
                        s.secondary,
                        s.onSecondary,
                        s.secondaryContainer,
                        s.onSecondaryContainer,
                        s.tertiary,
                        s.onTertiary,
                        s.tertiaryContainer,
                        s.onTertiaryContainer,
                        s.error,
                        s.onError,
                        s.errorContainer,
                        s.onErrorContainer,
                        s.surface,
                        s.onSurface,
                        s.surfaceVariant,
                        s.onSurfaceVariant,
                        s.surfaceDim,
                        s.surfaceBright,
                        s.surfaceContainerLowest,
                        s.surfaceContainerLow,
                        s.surfaceContainer,
                        s.surfaceContainerHigh,
                        s.surfaceContainerHighest,
                        s.inverseSurface,
                        s.onInverseSurface,
                        s.outline,
                        s.outlineVariant,
                        s.shadow,
                        s.scrim,
                        s.surfaceTint};
    ASSERT_EQ(std::size(got) + 3, static_cast<size_t>(header.size()));
    for (size_t i = 0; i < std::size(got); ++i) {
      EXPECT_EQ(hex(got[i]), f[3 + i])
          << f[0].toStdString() << " dark=" << f[1].toStdString()
          << " contrast=" << f[2].toStdString() << " " << header[3 + i].toStdString();
    }
    ++rows;
  }
  EXPECT_EQ(rows, 7 * 2 * 4);
}

TEST(ColorScheme, HctSolvesInsideAndAtTheEdgeOfTheGamut) {
  struct Case {
    double hue, chroma, tone;
    QRgb want;
  };
  // From the same reference: grey, in gamut, and chroma cut to the gamut's edge.
  const Case cases[] = {{0, 0, 50, 0xFF777777},    {27.4, 36, 40, 0xFF904B40},
                        {120, 80, 90, 0xFFD1F100}, {282, 100, 10, 0xFF000469},
                        {200, 60, 99, 0xFFF1FFFF}, {60, 48, 3, 0xFF160700}};
  for (const auto& c : cases) {
    EXPECT_EQ(hex(solveHct(c.hue, c.chroma, c.tone)), hex(c.want)) << c.hue << "," << c.chroma;
  }
  const Hct teal = Hct::fromArgb(0xFF0D9488);
  EXPECT_EQ(hex(Hct::from(teal.hue(), teal.chroma(), teal.tone()).toArgb()), hex(0xFF0D9488));
}

TEST(ColorScheme, ContrastRatioOfTones) {
  EXPECT_NEAR(contrastRatioOfTones(0, 100), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatioOfTones(50, 50), 1.0, 1e-9);
}

}  // namespace
}  // namespace orlind::app
