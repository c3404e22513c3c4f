#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

namespace orlind::app {

// The QR image of `text`: black modules on white with a quiet zone of four
// modules, scaled to at most `size` pixels square; a null image when the text
// cannot be encoded.
QImage renderQr(const QString& text, int size);

// "image://qr/<text, percent-encoded>" in QML.
class QrImageProvider : public QQuickImageProvider {
 public:
  QrImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override;
};

}  // namespace orlind::app
