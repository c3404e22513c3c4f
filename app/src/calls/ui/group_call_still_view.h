#pragma once

// The last still frame of a peer's video, drawn in a tile of the group call: it covers its
// box (cropping the frame's longer side, centred) and is cut to the tile's round corners.
// A new frame replaces the shown one only once it has decoded, so a frame that does not
// decode leaves the last good picture in place; an empty source clears the view.

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orlind::app::calls {

class GroupCallStillView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // A data URL of the encoded frame.
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  // A picture is shown.
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
 public:
  explicit GroupCallStillView(QQuickItem* parent = nullptr);

  QUrl source() const { return _source; }
  void setSource(const QUrl& url);
  qreal radius() const { return _radius; }
  void setRadius(qreal radius);
  bool ready() const { return !_image.isNull(); }
  QSize pictureSize() const { return _image.size(); }

  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void radiusChanged();
  void readyChanged();

 private:
  QUrl _source;
  QImage _image;
  qreal _radius = 0;
};

}  // namespace orlind::app::calls
