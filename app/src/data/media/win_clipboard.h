#pragma once

// The Windows clipboard hands pictures over as a device-independent bitmap:
// a BMP without its 14-byte file header. These rebuild the header and turn
// the picture into PNG. Every length and offset is checked against the data,
// so malformed input gives none.

#include <QByteArray>
#include <optional>

namespace orlind::app {

// The complete BMP file around the bitmap (a complete file is accepted too).
std::optional<QByteArray> dibToBmp(const QByteArray& dib);
// The bitmap as PNG; a picture whose alpha is zero everywhere comes out opaque.
std::optional<QByteArray> dibToPng(const QByteArray& dib);

}  // namespace orlind::app
