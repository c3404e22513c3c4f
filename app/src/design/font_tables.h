#pragma once

// Edits of an OpenType font before it is loaded. The text font draws a few
// emoji (the red heart, the sun, the warning sign) as black outlines; a copy
// without them, under a family name of its own so that the system's copy of
// the same font does not stand in for it, leaves them to the colour emoji font.

#include <QByteArray>
#include <QList>
#include <QString>

namespace orlind::app {

// Code points the text font gives up to the emoji font.
QList<char32_t> outlineEmojiCodePoints();

// The font with `drop` mapped to no glyph: the Unicode map is written anew
// (formats 4 and 12) after the font's tables, the rest is kept byte for byte.
// Input that is not a well-formed font with a Unicode map gives an empty array.
QByteArray withoutCodePoints(const QByteArray& font, const QList<char32_t>& drop);

// The font with every family name (name IDs 1 and 16) that starts with `from`
// starting with `to` instead; the rest of the names and tables are kept. Input
// that is not a well-formed font with a family name gives an empty array.
QByteArray withFamilyRenamed(const QByteArray& font, const QString& from, const QString& to);

// The font with each ligature lookup of its glyph composition (the 'ccmp' feature, which
// joins a letter and the combining marks after it into one glyph) tried only where the
// glyph after could start one of its ligatures. Inter lists some 25 such ligatures for each
// vowel, and the shaper tries each of them at every vowel of every text: composition was
// half of the shaping of ordinary words. The shaper draws the same glyphs from the edited
// font. A font without such lookups, or whose substitution table this cannot read, comes
// back unchanged.
QByteArray withQuickComposition(const QByteArray& font);

}  // namespace orlind::app
