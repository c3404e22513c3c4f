#pragma once

// A font for a text in a script the text face cannot shape. For a script that needs the
// font's own shaping tables (Devanagari, Arabic, ...), Qt tries each family of the font in
// turn, and a family without those tables is refused with a line in the log before the next
// one draws the text. A name written in its own script (a language's, in the language menus)
// is given a family that shapes it first, so the text draws as before and the log stays clean.

#include <QFont>
#include <QString>

namespace orlind::app {

// `font`, or when the first letter of `text` is of a script that needs shaping tables and
// `font`'s first family lacks that script, the same font with a family that has it in front.
// A machine with no such family gets `font` as it is.
QFont scriptFont(const QFont& font, const QString& text);

}  // namespace orlind::app
