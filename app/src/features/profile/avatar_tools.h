#pragma once

// Avatars: any picture shrunk into a square JPEG of at most 48 KiB, the pixel
// size of a JPEG read from its header without decoding, and the avatar
// source that picks, crops and shrinks. Decoding, scaling and encoding run
// on background workers; replies come on the UI thread while the caller's
// context lives.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <optional>

#include "shell/state/provider.h"
#include "design/avatar_source.h"

namespace orlind::app {

class ImagePicker;

inline constexpr int kAvatarMaxBytes = 49'152;
inline constexpr int kAvatarSide = 512;
inline constexpr int kAvatarMinSide = 96;

// Width and height from the first frame header; none for anything malformed,
// truncated or not a JPEG. Never reads outside `bytes`.
std::optional<QSize> jpegSize(const QByteArray& bytes);

// The centred square of the upright picture as a JPEG of at most 49,152
// bytes, 512 pixels a side when that fits, else smaller (multiples of 16, not
// below 96); none when the bytes are no picture or nothing fits.
std::optional<QByteArray> shrinkAvatarSync(const QByteArray& bytes);

// shrinkAvatarSync on a background worker.
void shrinkAvatar(const QByteArray& bytes, QObject* context,
                  std::function<void(std::optional<QByteArray>)> done);

// Picks from the platform's picker (2048 x 2048 at most, quality 90, the
// front camera preferred), waits for the crop, shrinks the result. A cropped
// picture that does not shrink fails with "not an image".
class ImagePickerAvatarSource : public AvatarSource {
  Q_OBJECT
 public:
  explicit ImagePickerAvatarSource(ImagePicker& picker, QObject* parent = nullptr);
  void pick(bool camera, CropStep crop, QObject* context,
            PhotoReply<std::optional<QByteArray>> done) override;
  bool hasCamera() const override;

 private:
  QPointer<ImagePicker> _picker;
};

extern const Provider<AvatarSource> avatarSourceProvider;

}  // namespace orlind::app
