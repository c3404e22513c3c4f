#pragma once

// A video of the call drawn in QML: the peer's video or the own preview, from the present
// call's renderers. It fills its box, cropping the frame's longer side, and keeps the last
// frame until the next one or until its renderer goes away. The peer's video shows only
// while its stream is attached: black before, never a picture left from an earlier stream.

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orlind::app::calls {

class CallVideoRenderers;
namespace rtc {
class RtcRenderer;
}

// Draws `image` to cover the box at the origin (scaled, the overflow cropped around the
// centre), cut to round corners of `radius` when above 0 and mirrored left to right when asked.
void paintCovering(QPainter* painter, const QImage& image, const QSizeF& box, qreal radius,
                   bool mirror = false);

class CallVideoView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* renderers READ renderers WRITE setRenderers NOTIFY renderersChanged)
  Q_PROPERTY(bool preview READ preview WRITE setPreview NOTIFY previewChanged)
  Q_PROPERTY(bool mirror READ mirror WRITE setMirror NOTIFY mirrorChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)
  Q_PROPERTY(int frameCount READ frameCount NOTIFY frameCountChanged)
  Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
 public:
  explicit CallVideoView(QQuickItem* parent = nullptr);
  ~CallVideoView() override;

  QObject* renderers() const;
  void setRenderers(QObject* renderers);
  bool preview() const { return _preview; }
  void setPreview(bool preview);
  // Drawn flipped left to right, as a front camera's picture reads to the person in it.
  bool mirror() const { return _mirror; }
  void setMirror(bool mirror);
  // The picture is cut to a box with corners of this radius (0: square).
  qreal radius() const { return _radius; }
  void setRadius(qreal radius);
  bool hasFrame() const { return !_frame.isNull(); }
  int frameCount() const { return _count; }
  QSize frameSize() const { return _frame.size(); }

  void paint(QPainter* painter) override;

 signals:
  void renderersChanged();
  void previewChanged();
  void mirrorChanged();
  void radiusChanged();
  void hasFrameChanged();
  void frameCountChanged();
  void frameSizeChanged();

 private:
  void rebind();
  void unbind();
  void take(const QImage& frame);
  // Shows this frame (none: clears the view) and tells what it changed.
  void show(const QImage& frame);

  QPointer<CallVideoRenderers> _renderers;
  QMetaObject::Connection _watch;
  std::weak_ptr<rtc::RtcRenderer> _bound;
  bool _preview = false;
  bool _mirror = false;
  qreal _radius = 0;
  QImage _frame;
  int _count = 0;
};

}  // namespace orlind::app::calls
