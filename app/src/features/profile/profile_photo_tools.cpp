/*
 * Turns the bytes of a picked picture into a size-limited JPEG with a preview, and keeps that JPEG
 * in a private folder until it is released. `prepare` runs prepareProfilePhotoSync on a worker,
 * which touches no member state; the result comes back to `store`, which writes the file and
 * builds the PreparedPhoto. Callers go from pick to prepare, then release the path that prepare
 * gave. Failures travel as PhotoResult errors, through the reply or the return value.
 */
#include "features/profile/profile_photo_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "shell/background_work.h"
#include "data/media/attachment_source.h"
#include "features/profile/avatar_tools.h"
#include "features/profile/image_picker.h"
#include "features/profile/photo_codec.h"
#include "features/profile/tiny_jpeg.h"

namespace orlind::app {

namespace {

constexpr int kThumbnailSides[] = {24, 20, 16, 12};
constexpr int kThumbnailQualities[] = {40, 25, 15};
constexpr int kPhotoQualities[] = {85, 75, 65, 55, 45};

// Both sides are scaled by the same ratio: 2048 x 1536 with target 1600 gives 1600 x 1200. Both
// callers rule out a null image first, for which `longer` would be 0.
QImage fitLonger(const QImage& image, int target, bool upscale) {
  const int longer = std::max(image.width(), image.height());
  if (!upscale && longer <= target) return image;
  return photo::scaledTo(image, photo::scaledSide(image.width(), target, longer),
                         photo::scaledSide(image.height(), target, longer));
}

// A folder of this user only: made 0700, refused when it is a link or
// someone else's.
PhotoResult<void> ownFolder(const QString& path) {
  if (!QDir().mkpath(path))
    return std::unexpected(PhotoError::failure(QStringLiteral("cannot create ") + path));
  const QByteArray native = QFile::encodeName(path);
  struct stat st {};
  // lstat looks at the path itself, so a link fails S_ISDIR where stat would report its target.
  // mkpath also succeeds for a folder that already exists, so the owner is checked here, before
  // the mode is changed.
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return std::unexpected(PhotoError::failure(QStringLiteral("not a private folder: ") + path));
  if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
    return std::unexpected(PhotoError::failure(QStringLiteral("cannot make private: ") + path));
  return {};
}

template <class T>
void answerLater(QObject* context, std::function<void(T)> done, T value) {
  // The reply runs from the event loop after the caller has returned, and is dropped if `context`
  // has been destroyed by then.
  QPointer<QObject> ctx(context);
  QTimer::singleShot(0, QCoreApplication::instance(), [ctx, done, value = std::move(value)] {
    if (ctx) done(value);
  });
}

}  // namespace

std::optional<QByteArray> profileThumbnailSync(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  // Size counts more than quality: 24 pixels at quality 15 is tried before 20 pixels at quality
  // 40. Each size is scaled from the given image, not from the previous small one, and a picture
  // below the side is enlarged to it.
  for (int side : kThumbnailSides) {
    const QImage small = fitLonger(image, side, true);
    for (int quality : kThumbnailQualities) {
      QByteArray jpeg = encodeTinyJpeg(small, quality);
      if (jpeg.size() <= kThumbnailMaxBytes) return jpeg;
    }
  }
  return std::nullopt;
}

std::optional<PreparedPhotoData> prepareProfilePhotoSync(const QByteArray& bytes, bool square) {
  QImage image = photo::decodeUpright(bytes);
  if (image.isNull()) return std::nullopt;
  // Cropping comes before scaling so that the limit applies to the square: 2048 x 1536 becomes
  // 1536 x 1536, then 1280 x 1280. Scaling first would leave 1280 x 960 and a square of 960.
  if (square) image = photo::centredSquare(image);
  image = fitLonger(image, square ? 1280 : 1600, false);
  std::optional<QByteArray> jpeg;
  for (int quality : kPhotoQualities) {
    jpeg = photo::encodeJpeg(image, quality);
    if (!jpeg) return std::nullopt;
    if (jpeg->size() <= kPreparedMaxBytes) break;
  }
  // The loop ends at the first quality that fits or with the last one still too big; this test
  // tells the two apart.
  if (jpeg->size() > kPreparedMaxBytes) return std::nullopt;
  // A missing thumbnail does not fail the photo. It is made from the cropped and scaled image, so
  // it shows the same part of the picture.
  PreparedPhotoData out{.avatar = std::nullopt,
                        .height = image.height(),
                        .jpeg = *jpeg,
                        .thumbnail = profileThumbnailSync(image),
                        .width = image.width()};
  if (square) out.avatar = shrinkAvatarSync(out.jpeg);
  return out;
}

DeviceProfilePhotoTools::DeviceProfilePhotoTools(ImagePicker& picker, QString folder,
                                                 QObject* parent)
    : ProfilePhotoTools(parent),
      _picker(&picker),
      _folder(folder.isEmpty() ? privateTempFolder() + QStringLiteral("/profile_photos")
                               : std::move(folder)),
      _random(std::random_device{}()) {}

bool DeviceProfilePhotoTools::hasCamera() const {
  return _picker && _picker->supportsCamera();
}

void DeviceProfilePhotoTools::pick(bool camera, QObject* context,
                                   PhotoReply<std::optional<QByteArray>> done) {
  if (!_picker)
    return answerLater<PhotoResult<std::optional<QByteArray>>>(
        context, std::move(done), std::unexpected(PhotoError::failure("no image picker")));
  _picker->pick({.camera = camera, .maxWidth = 2048, .maxHeight = 2048, .quality = 92}, context,
                std::move(done));
}

void DeviceProfilePhotoTools::prepare(const QByteArray& bytes, bool square, QObject* context,
                                      PhotoReply<PreparedPhoto> done) {
  // The tools may be destroyed while the worker runs, so the job copies its inputs instead of
  // using `this`, and the reply checks `self` before it calls store.
  QPointer<DeviceProfilePhotoTools> self(this);
  inBackground<std::optional<PreparedPhotoData>>(
      context, [bytes, square] { return prepareProfilePhotoSync(bytes, square); },
      [self, done](std::optional<PreparedPhotoData> data) {
        if (!data) return done(std::unexpected(PhotoError::notAnImage()));
        if (!self) return done(std::unexpected(PhotoError::failure("photo tools closed")));
        done(self->store(std::move(*data)));
      });
}

QString DeviceProfilePhotoTools::freshName() {
  std::uniform_int_distribution<int> byte(0, 255);
  QString name;
  // Padding to two hex digits keeps the length fixed: 10 becomes "0a", and 8 bytes give 16 digits.
  for (int i = 0; i < 8; ++i)
    name += QStringLiteral("%1").arg(byte(_random), 2, 16, QLatin1Char('0'));
  return name + QStringLiteral(".jpg");
}

PhotoResult<PreparedPhoto> DeviceProfilePhotoTools::store(PreparedPhotoData data) {
  if (auto ok = ownFolder(_folder); !ok) return std::unexpected(ok.error());
  const QString path = _folder + QLatin1Char('/') + freshName();
  QFile file(path);
  // A new file, 0600 from the start; an existing name is never reused.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return std::unexpected(
        PhotoError::failure(QStringLiteral("cannot write ") + path + ": " + file.errorString()));
  // flush must precede fsync: it hands Qt's buffer to the system, and fsync covers just what the
  // system already has.
  const bool written =
      file.write(data.jpeg) == data.jpeg.size() && file.flush() && ::fsync(file.handle()) == 0;
  if (!written) {
    // The error text is taken before close, which resets it. The partial file is then removed, so
    // a failed store leaves no photo behind.
    const QString why = file.errorString();
    file.close();
    QFile::remove(path);
    return std::unexpected(
        PhotoError::failure(QStringLiteral("cannot write ") + path + ": " + why));
  }
  file.close();
  return PreparedPhoto{.path = path,
                       .jpeg = std::move(data.jpeg),
                       .width = data.width,
                       .height = data.height,
                       .thumbnail = std::move(data.thumbnail),
                       .avatar = std::move(data.avatar)};
}

PhotoResult<QByteArray> DeviceProfilePhotoTools::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return std::unexpected(
        PhotoError::failure(QStringLiteral("cannot read ") + path + ": " + file.errorString()));
  return file.readAll();
}

void DeviceProfilePhotoTools::release(const QString& path) {
  const QFileInfo info(path);
  // Only a file of ours, by its real folder; a link is removed, never followed.
  const QString ours = QFileInfo(_folder).canonicalFilePath();
  // canonicalFilePath is empty for a path that does not exist, so without the first test a missing
  // folder and a missing parent would compare as equal. The parent is resolved rather than the
  // file, so a link counts by where it lies.
  if (ours.isEmpty() || QFileInfo(info.absolutePath()).canonicalFilePath() != ours) return;
  if (info.isDir()) return;
  QFile::remove(info.absoluteFilePath());
}

const Provider<ProfilePhotoTools> profilePhotoToolsProvider{
    "profilePhotoToolsProvider", [](ProviderScope& s) {
      return std::make_unique<DeviceProfilePhotoTools>(s.read(imagePickerProvider));
    }};

}  // namespace orlind::app
