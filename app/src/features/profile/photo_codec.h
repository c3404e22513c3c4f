#pragma once

// The picture steps the photo tools share: decoding upright, encoding with
// the image library's JPEG writer, scaling with averaging. They run on
// background workers (shell/background_work.h).

#include <QByteArray>
#include <QImage>
#include <optional>

namespace orlind::app::photo {

// The picture with its EXIF orientation applied, on white where it was
// transparent; a null image when the bytes are no picture.
QImage decodeUpright(const QByteArray& bytes);

// Baseline JPEG at `quality`, the library's other choices left as they are;
// none when the writer fails.
std::optional<QByteArray> encodeJpeg(const QImage& image, int quality);

// Qt's smooth scaling, which averages over the source area when shrinking.
QImage scaledTo(const QImage& image, int width, int height);

// side x target / longer, to the nearest integer (halves away from zero), at least 1.
int scaledSide(int side, int target, int longer);

// The centred square whose side is the shorter side.
QImage centredSquare(const QImage& image);

}  // namespace orlind::app::photo
