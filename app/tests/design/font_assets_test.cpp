#include "design/font_assets.h"

#include "design/typography.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <future>

namespace orlind::app {
namespace {

// Some font file of the system that is not Inter (scripts/setup installs Noto).
QString otherFontFile() {
  for (const char* p : {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    if (QFile::exists(p)) return p;
  }
  return {};
}

TEST(FontAssets, MissingBrokenAndForeignFilesFallBackToThePlatformFont) {
  QTemporaryDir dir;
  const QString broken = dir.filePath("Inter-Regular.otf");
  QFile f(broken);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray("OTTO") + QByteArray(200, '\xff'));  // a font header and nothing after it
  f.close();
  QStringList files{dir.filePath("Inter-Bold.otf"), broken, dir.path()};
  if (!otherFontFile().isEmpty()) files << otherFontFile();  // another family does not count as Inter

  const bool systemHasInter = QFontDatabase::families().contains("Inter");
  const FontAssetsResult r = loadDesignFonts(files, {"No Such Emoji Font"});
  EXPECT_TRUE(r.loaded.isEmpty());
  EXPECT_EQ(r.missing, files);
  EXPECT_TRUE(r.flagsFamily.isEmpty());
  EXPECT_TRUE(QFont::substitutes(kFlagsFamily).isEmpty());
  if (systemHasInter) {
    EXPECT_EQ(r.interFamily, "Inter");
  } else {
    // Text asks for Inter everywhere; the platform's default font answers.
    const QString platform = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    EXPECT_EQ(r.interFamily, platform);
    EXPECT_EQ(QFont::substitutes(kInterFamily), QStringList{platform.toLower()});  // kept lower-cased
  }
}

TEST(FontAssets, DebianFilesLoadAndFlagsMapToTheEmojiFont) {
  const FontAssetsResult r = loadDesignFonts();
  EXPECT_EQ(r.loaded.size() + r.missing.size(), interFontFiles().size());
  for (const QString& path : r.loaded) EXPECT_TRUE(path.startsWith("/usr/share/fonts/opentype/inter/")) << path.toStdString();
  if (!r.loaded.isEmpty()) {
    EXPECT_EQ(r.interFamily, "Inter");
    EXPECT_EQ(QFontInfo(QFont("Inter")).family(), "Inter");
    // The text styles and text without a font of its own ask for the app's copy, then the emoji font.
    EXPECT_EQ(r.textFamily, kTextFamily);
    EXPECT_EQ(orlindFontFamilies(), (QStringList{kTextFamily, kFlagsFamily}));
    EXPECT_EQ(QGuiApplication::font().families(), orlindFontFamilies());
    EXPECT_EQ(QFontInfo(QFont(kTextFamily)).family(), kTextFamily);
  }
  // Loading again adds nothing new and says the same.
  const FontAssetsResult again = loadDesignFonts();
  EXPECT_EQ(again.loaded, r.loaded);
  if (QFontDatabase::families().contains("Noto Color Emoji")) {
    EXPECT_EQ(r.flagsFamily, "Noto Color Emoji");
    EXPECT_EQ(QFont::substitutes(kFlagsFamily), QStringList{"noto color emoji"});
  }
}

// The start reads and edits the files on a thread of its own; what it hands over loads as
// the files themselves do, missing ones reported by the path asked for.
// As the app starts: the files read and given to the font database on another thread, the
// families mapped on this one.
TEST(FontAssets, FilesAddedOnAnotherThreadLoadAsTheFilesDo) {
  QTemporaryDir dir;
  const QString gone = dir.filePath("Inter-Black.otf");
  auto added = std::async(std::launch::async, [&] {
    return addDesignFonts(prepareDesignFonts(QStringList(interFontFiles()) << gone));
  });
  const FontAssetsResult r = useDesignFonts(added.get());
  EXPECT_TRUE(r.missing.contains(gone));
  EXPECT_EQ(r.loaded.size() + r.missing.size(), interFontFiles().size() + 1);
  if (!r.loaded.isEmpty()) {
    EXPECT_EQ(r.textFamily, kTextFamily);
    EXPECT_EQ(QFontInfo(QFont(kTextFamily)).family(), kTextFamily);
    EXPECT_EQ(QGuiApplication::font().families(), orlindFontFamilies());
  }
  EXPECT_EQ(loadDesignFonts().loaded, r.loaded);
}

}  // namespace
}  // namespace orlind::app
