#pragma once

// Keycaps ("1\uFE0F\u20E3") in text that a plain text item draws. Such an item takes each
// character from the first of its fonts that has it: the text face has the digits, so a keycap
// came out as the text face's digit beside the emoji font's enclosing keycap, an empty frame.
// The emoji font also gives most of its keycaps a private code point of their own, which the
// text face lacks, so the item takes that whole from the emoji font. Drawn text carries those
// code points where the emoji font draws them as the very glyph it makes of the keycap; the
// text itself (what is stored, copied or read out) keeps the keycap as written.

#include <QString>
#include <array>

namespace orlind::app {

// For each ASCII keycap base ('0'-'9', '#', '*'), the emoji font's own code point of that
// keycap, or 0 where it has none that draws it.
using KeycapCodes = std::array<char32_t, 128>;

// The keycaps `emojiFamily` draws under a code point of their own, checked against the glyph
// it shapes from the keycap itself; none when the family is empty or not there.
KeycapCodes keycapCodesOf(const QString& emojiFamily);

// `text` with each keycap (its base, the optional presentation selector and U+20E3) that
// `codes` has given as that code point; the rest unchanged.
QString withDrawnKeycaps(const QString& text, const KeycapCodes& codes);

// As above, with the keycaps of the design's emoji font, which the design's font loading
// names (setDrawnKeycaps); before that, `text` unchanged.
QString withDrawnKeycaps(const QString& text);
void setDrawnKeycaps(const KeycapCodes& codes);

}  // namespace orlind::app
