#pragma once

// A picture drawn inside rounded corners (a circle when the corner is half the side),
// cropped to fill its box. Qt Quick clips only to rectangles, and the software scene
// graph has no shader effects, so the rounding is painted.

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orlind::app {

// The picture at `source` ("data:" with base64, "qrc:" or "file:" addresses, or a plain
// path), decoded to fit `box` pixels as a crop fill would show it; a null image when the
// address is none of these or the bytes are no picture.
QImage loadRoundedPicture(const QUrl& source, QSize box);

class RoundedPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(qreal corner READ corner WRITE setCorner NOTIFY cornerChanged)
  // A source is set and it gave a picture / it gave none.
  Q_PROPERTY(bool ready READ ready NOTIFY statusChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY statusChanged)
 public:
  explicit RoundedPicture(QQuickItem* parent = nullptr);
  QUrl source() const { return _source; }
  void setSource(const QUrl& source);
  qreal corner() const { return _corner; }
  void setCorner(qreal corner);
  bool ready() const { return !_image.isNull(); }
  bool failed() const { return _failed; }
  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void cornerChanged();
  void statusChanged();

 protected:
  void geometryChange(const QRectF& next, const QRectF& old) override;

 private:
  void load();
  QUrl _source;
  qreal _corner = 0;
  QImage _image;
  bool _failed = false;
};

}  // namespace orlind::app
