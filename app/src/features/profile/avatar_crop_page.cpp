/*
 * Takes a picture from encoded bytes to a cropped PNG in two pool jobs, with the gestures between
 * them. Both jobs work on their own captured values and report back on the UI thread, where the
 * controller's state is changed. Decoding runs once per controller, and the moves and done have no
 * effect until it has delivered a picture. After close, results that still arrive are ignored,
 * though failures are still logged.
 */
#include "features/profile/avatar_crop_page.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <cmath>

#include "shell/startup_log.h"

namespace orlind::app {

namespace {

// Runs `work` on the pool and hands its result to `then` on the UI thread,
// only while `owner` lives; the result (and its pixels) is dropped otherwise.
template <class Work, class Then>
void offThread(QObject* owner, Work work, Then then) {
  QPointer<QObject> guard(owner);
  QThreadPool::globalInstance()->start(
      [guard, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        // The call is queued on the application object because the owner may be destroyed while
        // the work runs. The guard is tested only inside the queued call, on the UI thread, so an
        // owner living there cannot vanish between the test and its use.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, then = std::move(then), result = std::move(result)]() mutable {
              if (guard) then(std::move(result));
            },
            Qt::QueuedConnection);
      });
}

}  // namespace

std::expected<QImage, QString> decodeAvatarCropImage(const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly))
    return std::unexpected(QStringLiteral("cannot read the bytes"));
  QImageReader reader(&buffer);
  // The picture as the camera meant it; the size below is the stored one, which
  // the reader scales before it turns the pixels.
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (!stored.isValid() || stored.isEmpty()) {
    return std::unexpected(reader.errorString().isEmpty() ? QStringLiteral("not an image")
                                                          : reader.errorString());
  }
  const QSize target = avatarCropDecodeSize(stored);
  // The limit is on the longer side, so it holds whether or not the reader turns the picture
  // afterwards. A stored 4000 x 3000 becomes 2048 x 1536.
  if (target != stored) reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) return std::unexpected(reader.errorString());
  return image;
}

std::expected<QByteArray, QString> renderAvatarCrop(const QImage& image, const QRectF& crop,
                                                    int side) {
  const int n = avatarCropOutputSide(side, crop.width());
  QImage out;
  if (!image.isNull() && !crop.isEmpty() && n > 0) out = QImage(n, n, QImage::Format_RGBA8888);
  if (out.isNull()) return std::unexpected(QStringLiteral("crop: no pixels"));
  // A new QImage has undefined pixels, so it is cleared before the crop is drawn over it.
  out.fill(Qt::transparent);
  {
    // The block ends the painter before the picture is encoded below.
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, n, n), image, crop);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // The fastest level: the result is shrunk into a JPEG right after.
  writer.setCompression(1);
  if (!writer.write(out)) return std::unexpected(writer.errorString());
  return png;
}

AvatarCropController::AvatarCropController(QObject* parent) : QObject(parent) { _watch.look(); }

AvatarCropController::~AvatarCropController() = default;

void AvatarCropController::componentComplete() {
  _complete = true;
  // Bytes set while QML is still building the object wait for this call; bytes set later start the
  // decoder from setBytes.
  if (!_bytes.isEmpty()) start();
}

void AvatarCropController::setBytes(const QByteArray& bytes) {
  // One controller decodes one picture: once started, new bytes are ignored. The flag is needed
  // because start empties _bytes, so comparing the bytes alone would let the same picture in
  // again.
  if (_started || bytes == _bytes) return;
  _bytes = bytes;
  _watch.signalChanges();
  if (_complete) start();
}

void AvatarCropController::setSide(int side) {
  if (side == _side) return;
  _side = side;
  _watch.signalChanges();
}

void AvatarCropController::start() {
  if (_started) return;
  _started = true;
  // The size is taken now for the failure log, since _bytes is emptied before the decoder answers.
  const qsizetype size = _bytes.size();
  offThread(
      this, [bytes = _bytes] { return decodeAvatarCropImage(bytes); },
      [this, size](std::expected<QImage, QString> r) { decoded(std::move(r), size); });
  // The page keeps no copy of the encoded picture once the decoder has it.
  _bytes = QByteArray();
}

void AvatarCropController::decoded(std::expected<QImage, QString> result, qsizetype inputBytes) {
  if (!result) {
    startupLog(QStringLiteral("avatar crop: decode failed (%1 B): %2")
                   .arg(inputBytes)
                   .arg(result.error()));
    if (_closed) return;
    _failed = true;
    _watch.signalChanges();
    return;
  }
  // The guard in offThread covers only a destroyed controller; this covers one that is closed but
  // still alive, which must not get its pixels back.
  if (_closed) return;
  _image = std::move(*result);
  _geometry.start(QSizeF(_image.size()));
  _watch.signalChanges();
  emit imageChanged();
  emit cropChanged();
}

double AvatarCropController::layout(double width, double height) {
  const double v = avatarCropViewport(width, height);
  if (v != _geometry.viewport) {
    _geometry.viewport = v;
    _watch.signalChanges();
    emit cropChanged();
  }
  return v;
}

void AvatarCropController::zoomBy(QPointF focal, double k) {
  if (!hasImage()) return;
  _geometry.zoomBy(focal, k);
  _watch.signalChanges();
  emit cropChanged();
}

void AvatarCropController::panBy(QPointF d) {
  if (!hasImage()) return;
  _geometry.panBy(d);
  _watch.signalChanges();
  emit cropChanged();
}

void AvatarCropController::gestureStarted(QPointF focal, double scale) {
  // This scale is the divisor of the first update, so an unusable one is replaced by 1.
  _lastScale = scale > 0 && std::isfinite(scale) ? scale : 1.0;
  _lastFocal = focal;
}

void AvatarCropController::gestureUpdated(double scale, QPointF focal) {
  if (std::isfinite(scale) && scale > 0 && scale != _lastScale) {
    // Scales 2 and then 3 zoom by 1.5. The new scale is remembered even when the zoom is held at
    // its limit, so reversing the pinch takes effect at once.
    zoomBy(focal, scale / _lastScale);
    _lastScale = scale;
  }
  // The zoom above keeps the picture point under the new focal point, so the finger's own movement
  // still has to be added as a pan.
  panBy(focal - _lastFocal);
  _lastFocal = focal;
}

void AvatarCropController::wheel(QPointF pointer, double dy) {
  zoomBy(pointer, avatarCropWheelFactor(dy));
}

void AvatarCropController::setSliderZoom(double value) {
  if (!hasImage() || value == _geometry.zoom) return;
  const double half = _geometry.viewport / 2;
  // zoomBy takes a factor, so the wanted zoom is divided by the current one: from 2 to 3 is 1.5,
  // around the window's middle.
  zoomBy({half, half}, value / _geometry.zoom);
}

void AvatarCropController::done() {
  if (!canFinish() || _closed) return;
  _busy = true;
  ++_renders;
  _watch.signalChanges();
  // The crop and side are captured at the press, so gestures made during the render do not change
  // its result.
  offThread(
      this,
      [image = _image, crop = cropRect(), side = _side] {
        return renderAvatarCrop(image, crop, side);
      },
      [this](std::expected<QByteArray, QString> r) { rendered(std::move(r)); });
}

void AvatarCropController::rendered(std::expected<QByteArray, QString> result) {
  if (!result) startupLog(QStringLiteral("avatar crop: render failed: %1").arg(result.error()));
  if (_closed) return;
  if (!result) {
    // Only a failure clears busy, which lets the person press Done again. After success it stays
    // set, so finished is emitted at most once.
    _busy = false;
    _failed = true;
    _watch.signalChanges();
    return;
  }
  emit finished(*result);
}

void AvatarCropController::close() {
  if (_closed) return;
  _closed = true;
  // The pixels go with the page, even while a render still holds its copy.
  _image = QImage();
  _watch.signalChanges();
  emit imageChanged();
}

}  // namespace orlind::app
