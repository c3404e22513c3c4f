#pragma once

// Pictures as QML takes them: JPEG bytes as a base64 data URL and back. Screens pass
// avatars and photos this way, so nothing is written to disk to show one.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace orlind::app {

// "data:image/jpeg;base64,..." of the bytes; empty for none or empty bytes.
QString jpegDataUrl(const std::optional<QByteArray>& bytes);
// The bytes of a base64 data URL; empty for anything else.
QByteArray dataUrlBytes(const QUrl& url);

}  // namespace orlind::app
