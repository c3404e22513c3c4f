#pragma once

// The design's two font families: "Inter" for every text style, "OrlindFlags"
// as the fallback that draws emoji and country flags. Both come from the
// system's font packages (scripts/setup installs them), read from their files
// at start-up so that the app does not depend on the font cache having seen
// them. The Inter files are loaded as "OrlindText", a copy without the few
// emoji Inter draws as black outlines, so that those come from the emoji font
// too. A family whose files are missing falls back to the platform's default
// font for text and its emoji font for flags; nothing is reported to the person.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace orlind::app {

inline constexpr const char* kInterFamily = "Inter";
inline constexpr const char* kFlagsFamily = "OrlindFlags";
inline constexpr const char* kTextFamily = "OrlindText";

// The Inter files of the weights the type scale uses, where Debian puts them.
QStringList interFontFiles();
// Families that draw emoji and country flags, in order of preference.
QStringList flagFallbackFamilies();

struct FontAssetsResult {
  QStringList loaded;   // files read
  QStringList missing;  // files that do not exist or did not load
  QString interFamily;  // the family "Inter" resolves to
  QString textFamily;   // the family the text styles ask for: kTextFamily once loaded, else "Inter"
  QString flagsFamily;  // the family "OrlindFlags" resolves to; empty when none
};

// Loads the files and maps the two design families onto what is there, then
// names the text styles' family (setTextFontFamily) and the emoji font's keycaps
// for drawn text (setDrawnKeycaps, keycap_text.h) and calls preferColourEmoji.
// Loading the same file again adds nothing.
FontAssetsResult loadDesignFonts(const QStringList& interFiles = interFontFiles(),
                                 const QStringList& flagFamilies = flagFallbackFamilies());

// One Inter file read and edited for the font database; `canonical` is empty when the file
// is missing or too large, `data` when it could not be read or edited.
struct PreparedFontFile {
  QString path;
  QString canonical;
  QByteArray data;
};

// The reading and editing of the files, apart from their loading: it touches no font
// database, so that a start can run it on another thread while it does other things.
std::vector<PreparedFontFile> prepareDesignFonts(const QStringList& interFiles = interFontFiles());
// As loadDesignFonts above, for files prepareDesignFonts has read.
FontAssetsResult loadDesignFonts(const std::vector<PreparedFontFile>& interFiles,
                                 const QStringList& flagFamilies = flagFallbackFamilies());

// loadDesignFonts in its two halves. The first gives the files to the font database and lists
// the families it then has: the database may be used from any thread, so a start runs this
// half beside its other work. The second, on the UI thread, maps the design families onto them.
struct AddedDesignFonts {
  QStringList loaded;
  QStringList missing;
  QStringList families;
};
AddedDesignFonts addDesignFonts(const std::vector<PreparedFontFile>& interFiles);
FontAssetsResult useDesignFonts(const AddedDesignFonts& added,
                                const QStringList& flagFamilies = flagFallbackFamilies());

// Names the text face of orlindFontFamilies (typography.h): "Inter" until
// loadDesignFonts has loaded the app's own copy (kTextFamily).
void setTextFontFamily(const QString& family);

// Makes the application font, which text without a font of its own uses, ask
// for the text styles' families, so that its emoji come from the colour font.
void preferColourEmoji();

}  // namespace orlind::app
