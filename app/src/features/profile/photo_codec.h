#pragma once

// The picture steps the photo tools share: decoding upright, encoding with
// the image library's JPEG writer, scaling with averaging, and running work
// on a background worker whose result comes back on the UI thread.

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>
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

// Runs `work` on a worker of the global pool (it must touch no app state) and
// hands the result to `done` on the UI thread while `context` lives.
template <class T>
void inBackground(QObject* context, std::function<T()> work, std::function<void(T)> done) {
  QPointer<QObject> ctx(context);
  QThreadPool::globalInstance()->start([ctx, work = std::move(work), done = std::move(done)] {
    auto result = std::make_shared<T>(work());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ctx, done, result] {
          if (ctx) done(std::move(*result));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace orlind::app::photo
