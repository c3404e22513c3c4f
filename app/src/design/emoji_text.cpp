/*
 * Splits text into grapheme clusters with ICU and judges each by its code points, giving up with 0
 * at the first cluster that is neither blank nor emoji.
 */
#include "design/emoji_text.h"

#include <QList>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace orlind::app {

bool isEmojiGrapheme(QStringView cluster) {
  int regional = 0, points = 0;
  bool pictographic = false, letterOrNumber = false, keycap = false, presentation = false;
  for (char32_t c : cluster.toUcs4()) {
    ++points;
    if (c == 0x20E3) keycap = true;
    if (c == 0xFE0F) presentation = true;
    if (c >= 0x1F1E6 && c <= 0x1F1FF) ++regional;
    if (u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC)) pictographic = true;
    if (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_N_MASK)) letterOrNumber = true;
  }
  // Keycaps and flags need rules of their own: digits and regional indicators are not
  // pictographic, so the test below would reject them.
  if (keycap) return true;
  if (regional == 2 && points <= 2) return true;
  if (!pictographic) return false;
  // A pictograph that is also a letter ("ℹ") is an emoji only in its emoji presentation.
  return !letterOrNumber || presentation;
}

int bigEmojiCount(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.size() > 40) return 0;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return 0;
  // Both string types count in UTF-16 units, so the iterator's offsets index t directly; u must
  // outlive the iteration.
  const icu::UnicodeString u(reinterpret_cast<const UChar*>(t.utf16()), int32_t(t.size()));
  it->setText(u);
  int count = 0;
  for (int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    const QStringView cluster = QStringView(t).mid(start, end - start);
    // Two thumbs-up with a space between give clusters 0-2, 2-3 and 3-5; the middle one is skipped
    // and the count is 2.
    if (cluster.trimmed().isEmpty()) continue;
    if (!isEmojiGrapheme(cluster)) return 0;
    if (++count > 3) return 0;
  }
  return count;
}

}  // namespace orlind::app
