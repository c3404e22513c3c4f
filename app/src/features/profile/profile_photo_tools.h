#pragma once

// Profile photos from picked pictures: a large JPEG for the gallery (1600
// pixels at most, 1280 and square for the main photo, at most 2 MiB), a tiny
// preview of at most 512 bytes, and for the main photo the avatar. Prepared
// files go to a private folder of this user (0700, files 0600) under random
// names; `release` removes one once its photo has been set. Decoding, scaling
// and encoding run on background workers; the picker, the name generator
// and the file writes on the UI thread. A picture that cannot be decoded, or
// stays above 2 MiB, fails `prepare` with the format error "not an image".

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <random>

#include "shell/state/provider.h"
#include "design/avatar_source.h"

namespace orlind::app {

class ImagePicker;

inline constexpr qsizetype kPreparedMaxBytes = 2'097'152;
inline constexpr int kThumbnailMaxBytes = 512;

// One prepared picture; `path` holds the same bytes as `jpeg`.
struct PreparedPhoto {
  QString path{};
  QByteArray jpeg{};
  int width = 0;
  int height = 0;
  std::optional<QByteArray> thumbnail{};  // none when no size fits
  std::optional<QByteArray> avatar{};     // only when prepared as square
  bool operator==(const PreparedPhoto&) const = default;
};

// What the background step gives.
struct PreparedPhotoData {
  std::optional<QByteArray> avatar{};
  int height = 0;
  QByteArray jpeg{};
  std::optional<QByteArray> thumbnail{};
  int width = 0;
};

// The background step of `prepare`; none when the bytes are no usable picture.
std::optional<PreparedPhotoData> prepareProfilePhotoSync(const QByteArray& bytes, bool square);

// The preview JPEG of a decoded picture: longer side 24, 20, 16 or 12, quality
// 40, 25 or 15, the first that fits in 512 bytes; none when none does.
std::optional<QByteArray> profileThumbnailSync(const QImage& image);

class ProfilePhotoTools : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ProfilePhotoTools() override = default;

  // The picked picture (2048 x 2048 at most, quality 92), none when cancelled.
  virtual void pick(bool camera, QObject* context, PhotoReply<std::optional<QByteArray>> done) = 0;
  virtual void prepare(const QByteArray& bytes, bool square, QObject* context,
                       PhotoReply<PreparedPhoto> done) = 0;
  // The whole file.
  virtual PhotoResult<QByteArray> read(const QString& path) = 0;
  virtual bool hasCamera() const = 0;
  // Removes a prepared file once its photo has been set (or given up); paths
  // outside the tools' folder are left alone.
  virtual void release(const QString& path) = 0;
};

class DeviceProfilePhotoTools : public ProfilePhotoTools {
  Q_OBJECT
 public:
  // `folder` empty: "profile_photos" in the app's private temporary folder.
  explicit DeviceProfilePhotoTools(ImagePicker& picker, QString folder = {},
                                   QObject* parent = nullptr);

  void pick(bool camera, QObject* context, PhotoReply<std::optional<QByteArray>> done) override;
  void prepare(const QByteArray& bytes, bool square, QObject* context,
               PhotoReply<PreparedPhoto> done) override;
  PhotoResult<QByteArray> read(const QString& path) override;
  bool hasCamera() const override;
  void release(const QString& path) override;

  const QString& folder() const { return _folder; }

 private:
  PhotoResult<PreparedPhoto> store(PreparedPhotoData data);
  QString freshName();

  QPointer<ImagePicker> _picker;
  QString _folder;
  std::mt19937 _random;  // names only; seeded from the device, never fixed
};

extern const Provider<ProfilePhotoTools> profilePhotoToolsProvider;

}  // namespace orlind::app
