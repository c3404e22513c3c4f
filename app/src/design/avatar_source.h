#pragma once

// A source of avatar pictures: picks a picture (camera or library), lets the
// caller crop it, and gives the avatar JPEG. Replies come once, later, on the
// UI thread, and only while the caller's context object lives. A cancel
// anywhere is an empty value, never an error; a picture that cannot be
// decoded is the format error "not an image".

#include <QByteArray>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

namespace orlind::app {

struct PhotoError {
  enum class Kind { format, failed };
  Kind kind = Kind::failed;
  QString message{};

  static PhotoError notAnImage() { return {Kind::format, QStringLiteral("not an image")}; }
  static PhotoError failure(QString message) { return {Kind::failed, std::move(message)}; }
  // Callers show this one as the catalogue's `photoFailed`.
  bool isFormat() const { return kind == Kind::format; }
  bool operator==(const PhotoError&) const = default;
};

template <class T>
using PhotoResult = std::expected<T, PhotoError>;
template <class T>
using PhotoReply = std::function<void(PhotoResult<T>)>;

// Picked bytes in, the cropped picture (or none: cancelled) out, once.
using CropStep = std::function<void(const QByteArray& picked,
                                    std::function<void(std::optional<QByteArray>)> cropped)>;

class AvatarSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~AvatarSource() override = default;

  // The avatar JPEG, or none when the person cancelled the picker or the crop.
  virtual void pick(bool camera, CropStep crop, QObject* context,
                    PhotoReply<std::optional<QByteArray>> done) = 0;
  // Whether the camera may be offered as a source.
  virtual bool hasCamera() const = 0;
};

}  // namespace orlind::app
