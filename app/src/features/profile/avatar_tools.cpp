/*
 * Gets an avatar from the image picker through a crop step to a JPEG within the byte limit. Each
 * stage starts from the answer of the one before, and an error or a cancelled step ends the chain
 * early. The shrinking tries lower qualities first and smaller sides after that. Reading a JPEG's
 * size stands apart and looks only at its headers, without decoding pixels.
 */
#include "features/profile/avatar_tools.h"

#include <cmath>

#include "shell/background_work.h"
#include "features/profile/image_picker.h"
#include "features/profile/photo_codec.h"

namespace orlind::app {

namespace {

int be16(const QByteArray& b, qsizetype at) {
  // The casts keep bytes above 127 from turning negative where char is signed. Bytes 0x04 0x38
  // give 1080.
  return (int(uchar(b[at])) << 8) | int(uchar(b[at + 1]));
}

constexpr int kAvatarQualities[] = {85, 75, 65, 55, 45};

}  // namespace

std::optional<QSize> jpegSize(const QByteArray& bytes) {
  const qsizetype length = bytes.size();
  if (length < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8) return std::nullopt;
  qsizetype pos = 2;
  while (pos + 3 < length) {
    if (uchar(bytes[pos]) != 0xFF) return std::nullopt;
    const uchar m = uchar(bytes[pos + 1]);
    if (m == 0xFF) {
      // Extra 0xFF bytes may pad a marker, so one is skipped and the next is tried as its start.
      pos += 1;
    } else if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      pos += 2;
    } else if (m == 0xD9 || m == 0xDA) {
      return std::nullopt;
    } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      // A frame header holds the marker, a two-byte length and one precision byte, then height
      // before width; the last byte read is at pos + 8.
      if (pos + 8 >= length) return std::nullopt;
      return QSize(be16(bytes, pos + 7), be16(bytes, pos + 5));
    } else {
      // The length counts its own two bytes but not the marker's, so a length of 16 moves 18 on.
      // Even a length of 0 moves 2, so the loop always advances.
      pos += 2 + be16(bytes, pos + 2);
    }
  }
  return std::nullopt;
}

std::optional<QByteArray> shrinkAvatarSync(const QByteArray& bytes) {
  const QImage upright = photo::decodeUpright(bytes);
  if (upright.isNull()) return std::nullopt;
  const QImage square = photo::scaledTo(photo::centredSquare(upright), kAvatarSide, kAvatarSide);
  int side = kAvatarSide;
  while (true) {
    // Each size is scaled from the full square, not from the previous attempt, so blur does not
    // build up.
    const QImage image = side == kAvatarSide ? square : photo::scaledTo(square, side, side);
    qsizetype lastLength = 0;
    for (int quality : kAvatarQualities) {
      const auto jpeg = photo::encodeJpeg(image, quality);
      if (!jpeg) return std::nullopt;
      if (jpeg->size() <= kAvatarMaxBytes) return jpeg;
      lastLength = jpeg->size();
    }
    if (side <= kAvatarMinSide) return std::nullopt;
    // File size is taken to grow with the pixel count, hence the root. If the last try at side 512
    // was four times the limit, this gives 243, then 240 as a multiple of 16.
    int n = int(std::floor(side * std::sqrt(double(kAvatarMaxBytes) / double(lastLength)) * 0.95));
    n = n / 16 * 16;
    // Each round takes off at least 64 until the minimum is reached, so the loop ends.
    side = std::max(kAvatarMinSide, std::min(side - 64, n));
  }
}

void shrinkAvatar(const QByteArray& bytes, QObject* context,
                  std::function<void(std::optional<QByteArray>)> done) {
  inBackground<std::optional<QByteArray>>(
      context, [bytes] { return shrinkAvatarSync(bytes); }, std::move(done));
}

ImagePickerAvatarSource::ImagePickerAvatarSource(ImagePicker& picker, QObject* parent)
    : AvatarSource(parent), _picker(&picker) {}

bool ImagePickerAvatarSource::hasCamera() const {
  return _picker && _picker->supportsCamera();
}

void ImagePickerAvatarSource::pick(bool camera, CropStep crop, QObject* context,
                                   PhotoReply<std::optional<QByteArray>> done) {
  using Avatar = std::optional<QByteArray>;
  if (!_picker) {
    QPointer<QObject> ctx(context);
    // The reply is queued so that the caller is not answered from inside its own call to pick.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [ctx, done] {
          if (ctx) done(std::unexpected(PhotoError::failure(QStringLiteral("no image picker"))));
        },
        Qt::QueuedConnection);
    return;
  }
  const ImagePickRequest request{.camera = camera,
                                 .maxWidth = 2048,
                                 .maxHeight = 2048,
                                 .quality = 90,
                                 .preferFrontCamera = true};
  QPointer<QObject> ctx(context);
  _picker->pick(request, context, [ctx, crop, done](PhotoResult<Avatar> picked) {
    if (!picked) return done(std::unexpected(picked.error()));
    if (!*picked) return done(Avatar());
    crop(**picked, [ctx, done](Avatar cropped) {
      // The crop step may answer long after the pick, so the context is tested again here.
      if (!ctx) return;
      if (!cropped) return done(Avatar());
      shrinkAvatar(*cropped, ctx, [done](Avatar avatar) {
        // An empty avatar already means cancelled, so a failed shrink has to be reported as an
        // error.
        if (!avatar) return done(std::unexpected(PhotoError::notAnImage()));
        done(std::move(avatar));
      });
    });
  });
}

const Provider<AvatarSource> avatarSourceProvider{
    "avatarSourceProvider", [](ProviderScope& s) {
      return std::make_unique<ImagePickerAvatarSource>(s.read(imagePickerProvider));
    }};

}  // namespace orlind::app
