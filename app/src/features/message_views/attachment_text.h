#pragma once

#include <QString>
#include <QtGlobal>

namespace orlind::app {

// A size as a catalogue text and its number: powers of 1000, whole bytes and
// kilobytes, one decimal for megabytes and gigabytes.
struct ByteText {
  QString key;    // "sizeBytes", "sizeKb", "sizeMb" or "sizeGb"
  QString value;  // the number as the text shows it
  bool operator==(const ByteText&) const = default;
};
ByteText formatBytes(qint64 bytes);

}  // namespace orlind::app
