#pragma once

// Recognising emoji in message text, by the Unicode properties of its
// grapheme clusters: a message of one to three emoji is drawn large.

#include <QString>
#include <QStringView>

namespace orlind::app {

// Whether one grapheme cluster is an emoji (keycaps and flags included).
bool isEmojiGrapheme(QStringView cluster);
// 1 to 3 when the trimmed text (at most 40 UTF-16 units) is only that many emoji,
// white space between them allowed; otherwise 0.
int bigEmojiCount(const QString& text);

}  // namespace orlind::app
