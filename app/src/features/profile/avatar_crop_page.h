#pragma once

// The state of the avatar crop page: the picture decoded off the UI thread
// (at most 2048 pixels on its longer side), the crop square moved and zoomed
// by gestures, the wheel and the slider, and the result rendered, also off
// the UI thread, into a PNG when Done is pressed. Work that ends after the
// page closed is dropped with its pixels.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QQmlParserStatus>
#include <QRectF>
#include <QtQml/qqmlregistration.h>
#include <expected>

#include "shell/property_watch.h"
#include "features/profile/avatar_crop_math.h"

namespace orlind::app {

// `bytes` decoded upright at most 2048 pixels on its longer side, or the
// codec's error.
std::expected<QImage, QString> decodeAvatarCropImage(const QByteArray& bytes);

// The crop square of `image` drawn smoothly into an n x n picture, n from
// avatarCropOutputSide, as PNG at compression level 1; "crop: no pixels"
// when nothing can be drawn.
std::expected<QByteArray, QString> renderAvatarCrop(const QImage& image, const QRectF& crop,
                                                    int side);

class AvatarCropController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QByteArray bytes READ bytes WRITE setBytes NOTIFY bytesChanged)
  Q_PROPERTY(int side READ side WRITE setSide NOTIFY sideChanged)
  Q_PROPERTY(bool hasImage READ hasImage NOTIFY hasImageChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(double zoom READ zoom NOTIFY zoomChanged)
  Q_PROPERTY(double viewport READ viewport NOTIFY viewportChanged)
  Q_PROPERTY(QRectF cropRect READ cropRect NOTIFY cropRectChanged)
  Q_PROPERTY(bool canFinish READ canFinish NOTIFY canFinishChanged)

 public:
  explicit AvatarCropController(QObject* parent = nullptr);
  ~AvatarCropController() override;
  void classBegin() override {}
  void componentComplete() override;

  QByteArray bytes() const { return _bytes; }
  void setBytes(const QByteArray& bytes);
  int side() const { return _side; }
  void setSide(int side);
  bool hasImage() const { return !_image.isNull(); }
  bool failed() const { return _failed; }
  bool busy() const { return _busy; }
  double zoom() const { return _geometry.zoom; }
  double viewport() const { return _geometry.viewport; }
  QRectF cropRect() const { return _geometry.cropRect(); }
  bool canFinish() const { return hasImage() && !_busy; }
  const QImage& image() const { return _image; }
  const AvatarCropGeometry& geometry() const { return _geometry; }
  // Renders started so far (one per accepted Done).
  int renders() const { return _renders; }

  // Starts decoding; the page does this when it opens (QML: once `bytes` is set).
  void start();
  // The window's side for a crop area of that size; returns it.
  Q_INVOKABLE double layout(double width, double height);
  Q_INVOKABLE void zoomBy(QPointF focal, double k);
  Q_INVOKABLE void panBy(QPointF d);
  // A pinch or drag: its start, then each update with the gesture's scale and
  // its focal point relative to the window's top-left. Only the ratio of
  // successive scales counts, so a gesture may count its scale from any start.
  Q_INVOKABLE void gestureStarted(QPointF focal, double scale = 1.0);
  Q_INVOKABLE void gestureUpdated(double scale, QPointF focal);
  // A scroll of `dy` logical pixels at `pointer` (relative to the window).
  Q_INVOKABLE void wheel(QPointF pointer, double dy);
  Q_INVOKABLE void setSliderZoom(double value);
  // Done: renders once; `finished` carries the PNG.
  Q_INVOKABLE void done();
  // The page closed: running work is dropped when it ends.
  Q_INVOKABLE void close();

 signals:
  void bytesChanged();
  void sideChanged();
  void hasImageChanged();
  void failedChanged();
  void busyChanged();
  void zoomChanged();
  void viewportChanged();
  void cropRectChanged();
  void canFinishChanged();
  // A new picture (or none), and any change of the geometry, for the view.
  void imageChanged();
  void cropChanged();
  void finished(const QByteArray& png);

 private:
  void decoded(std::expected<QImage, QString> result, qsizetype inputBytes);
  void rendered(std::expected<QByteArray, QString> result);

  QByteArray _bytes;
  int _side = kCropDefaultSide;
  QImage _image;
  AvatarCropGeometry _geometry;
  bool _failed = false;
  bool _busy = false;
  bool _started = false;
  bool _complete = false;
  bool _closed = false;
  int _renders = 0;
  double _lastScale = 1.0;
  QPointF _lastFocal;
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
