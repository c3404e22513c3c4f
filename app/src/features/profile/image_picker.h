#pragma once

// The platform's image picker, as the photo tools use it: the camera or the
// picture library, a largest size, a JPEG quality and a preferred camera.
// A picture larger than the largest size comes back scaled down to fit and
// re-encoded as JPEG at the asked quality, as a platform picker does; any
// other file comes back as it is. A cancel is an empty value.
//
// This desktop build has no camera: `DesktopImagePicker` opens a file dialog
// limited to pictures. `FixedImagePicker` answers from given bytes or a file
// without a dialog, for tests and automation; replace `imagePickerProvider`
// with it before anything reads the photo tools or the avatar source:
//
//   scope.overrideWith<ImagePicker>(imagePickerProvider,
//       [path](ProviderScope&) -> std::unique_ptr<ImagePicker> {
//         return FixedImagePicker::fromFile(path);
//       });

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/state/provider.h"
#include "design/avatar_source.h"

namespace orlind::app {

struct ImagePickRequest {
  bool camera = false;
  int maxWidth = 2048;
  int maxHeight = 2048;
  int quality = 92;
  bool preferFrontCamera = false;
  bool operator==(const ImagePickRequest&) const = default;
};

class ImagePicker : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ImagePicker() override = default;

  // The picked picture's bytes, or none when the person cancelled.
  virtual void pick(const ImagePickRequest& request, QObject* context,
                    PhotoReply<std::optional<QByteArray>> done) = 0;
  virtual bool supportsCamera() const = 0;
};

// What a picker hands back for a picked file's bytes (runs on a worker): the
// bytes unchanged when they are no picture or fit the request, else the
// upright picture scaled to fit and re-encoded at the request's quality.
QByteArray fitPickedPicture(const QByteArray& bytes, const ImagePickRequest& request);

// Reads `path` and fits it on a background worker; a read error fails.
void deliverPickedFile(const QString& path, const ImagePickRequest& request, QObject* context,
                       PhotoReply<std::optional<QByteArray>> done);

class DesktopImagePicker : public ImagePicker {
  Q_OBJECT
 public:
  using ImagePicker::ImagePicker;
  void pick(const ImagePickRequest& request, QObject* context,
            PhotoReply<std::optional<QByteArray>> done) override;
  bool supportsCamera() const override { return false; }
};

// Answers every pick with what it was last given: a file (read at pick time),
// bytes, or a cancel (the initial state). Records the requests.
class FixedImagePicker : public ImagePicker {
  Q_OBJECT
 public:
  explicit FixedImagePicker(QObject* parent = nullptr) : ImagePicker(parent) {}
  static std::unique_ptr<FixedImagePicker> fromFile(const QString& path, bool camera = false);

  void answerWithFile(const QString& path);
  void answerWithBytes(const QByteArray& bytes);
  void answerCancel();
  void setCamera(bool camera) { _camera = camera; }

  void pick(const ImagePickRequest& request, QObject* context,
            PhotoReply<std::optional<QByteArray>> done) override;
  bool supportsCamera() const override { return _camera; }
  const QList<ImagePickRequest>& requests() const { return _requests; }

 private:
  std::optional<QString> _path;
  std::optional<QByteArray> _bytes;
  bool _camera = false;
  QList<ImagePickRequest> _requests;
};

namespace detail {
// Hands a file dialog's one answer on.
class PickerDialogRelay : public QObject {
  Q_OBJECT
 public:
  PickerDialogRelay(QObject* dialog, std::function<void(bool)> done)
      : QObject(dialog), _done(std::move(done)) {}
 public slots:
  void accepted() { answer(true); }
  void rejected() { answer(false); }

 private:
  void answer(bool accepted);
  std::function<void(bool)> _done;
};
}  // namespace detail

// The app's one picker: the desktop dialog unless replaced.
extern const Provider<ImagePicker> imagePickerProvider;

}  // namespace orlind::app
