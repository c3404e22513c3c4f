#pragma once

// Pictures for the photo view tests: a gradient with a disc, as JPEG bytes and
// as the data URLs the views take.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

namespace orlind::app::testing {

inline QImage picture(int w, int h, QColor tint = QColor(40, 120, 200)) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, tint);
  g.setColorAt(1, tint.darker(260));
  p.fillRect(img.rect(), g);
  p.setBrush(QColor(255, 240, 200));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(w / 2.0, h / 2.0), w / 4.0, h / 4.0);
  return img;
}

inline QByteArray jpeg(int w, int h, QColor tint = QColor(40, 120, 200)) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture(w, h, tint).save(&buffer, "JPEG", 85);
  return bytes;
}

inline QString dataUrl(const QByteArray& bytes) {
  return "data:image/jpeg;base64," + QString::fromLatin1(bytes.toBase64());
}

}  // namespace orlind::app::testing
