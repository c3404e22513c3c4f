#pragma once

#include <QByteArray>
#include <QString>
#include <expected>

namespace orlind::app {

// A group's photo from a picked file: the middle square, at most 512 pixels a
// side, as JPEG of quality 90. A file that is no picture is an error.
inline constexpr int kGroupPhotoSide = 512;
std::expected<QByteArray, QString> groupPhotoFromFile(const QString& path);

}  // namespace orlind::app
