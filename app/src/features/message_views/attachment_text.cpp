/*
 * Turns a byte count into a catalogue key and a number string, with the unit picked from the count
 * before it is rounded.
 */
#include "features/message_views/attachment_text.h"

#include <cmath>

namespace orlind::app {

ByteText formatBytes(qint64 bytes) {
  // A negative count reads as 0 bytes.
  if (bytes < 0) bytes = 0;
  if (bytes < 1000) return {QStringLiteral("sizeBytes"), QString::number(bytes)};
  if (bytes < 1'000'000) {
    return {QStringLiteral("sizeKb"), QString::number(std::llround(bytes / 1000.0))};
  }
  if (bytes <= 999'999'999) return {QStringLiteral("sizeMb"), QString::number(bytes / 1e6, 'f', 1)};
  return {QStringLiteral("sizeGb"), QString::number(bytes / 1e9, 'f', 1)};
}

}  // namespace orlind::app
