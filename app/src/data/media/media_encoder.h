#pragma once

// Makes the quality variants of outgoing photos and videos and their small
// thumbnails. Images: decoded, turned upright, stripped of metadata and
// written as JPEG by Qt's image codecs, as one job on a background worker.
// Videos: decoded, scaled and written as H.264 in MP4 by a GStreamer pipeline
// (openh264 for the picture, AAC for the sound), on GStreamer's own threads.
// The encoder keeps no state of its own; callers order their encodes and own
// the names, the size limits and the folders. Answers come on the event loop.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

struct MediaError {
  enum class Kind {
    Cancelled,    // the item was cancelled before, during or right after its encode
    TooLarge,     // one upload file is above the limit
    Unsupported,  // the file cannot be decoded ("unsupported image", "unsupported video")
    BadName,      // the file's name is not a plain file name
    Failed,       // any other failure (file system, encoder, repository)
  };
  Kind kind = Kind::Failed;
  QString message;
  // The repository's refusal when the send itself failed.
  std::optional<MessagingError> send;

  static MediaError cancelled() {
    return {Kind::Cancelled, QStringLiteral("encode cancelled"), {}};
  }
  static MediaError tooLarge() { return {Kind::TooLarge, QStringLiteral("media too large"), {}}; }
  static MediaError unsupported(QString m) { return {Kind::Unsupported, std::move(m), {}}; }
  static MediaError failed(QString m) { return {Kind::Failed, std::move(m), {}}; }
};
template <class T>
using MediaResult = std::expected<T, MediaError>;
template <class T>
using MediaReply = std::function<void(MediaResult<T>)>;

// A cancel flag with the callbacks to run when it is set. Event-loop only.
class EncodeCancel {
 public:
  bool cancelled() const { return _cancelled; }
  // Sets the flag and runs every callback once, in registration order; again does nothing.
  void cancel();
  void onCancel(std::function<void()> f);

 private:
  bool _cancelled = false;
  std::vector<std::function<void()>> _callbacks;
};

struct ImageForm {
  int longestSide = 0;
  int jpegQuality = 0;
};
struct VideoForm {
  int shorterSide = 0;
  int bitRate = 0;
};
// None for `original`, which is never encoded.
std::optional<ImageForm> imageFormOf(MediaQuality q);
std::optional<VideoForm> videoFormOf(MediaQuality q);

// Plain data for the background worker.
struct ImageJob {
  QString sourcePath;
  std::vector<std::pair<MediaQuality, ImageForm>> forms;  // request order
  QString outDir;
  QString baseName;  // "img" + microseconds
};

struct EncodedImage {
  std::map<MediaQuality, QString> paths;
  int width = 0;
  int height = 0;
  QByteArray thumbnail;
};

struct VideoInfo {
  int durationMs = 0;
  int width = 0;
  int height = 0;
  qint64 fileSize = 0;
  std::optional<QByteArray> thumbnail;
  bool hasSound = false;  // whether the file holds a sound stream
};

// Runs on the calling thread: decodes, orients, resizes and writes the variants.
MediaResult<EncodedImage> encodeImageSync(const ImageJob& job);
// The 40-pixel JPEG (quality 50) of an image.
QByteArray thumbnailOfSync(const QImage& image);
// Even output size of a w x h video for the form's shorter side (never enlarged).
QSize videoOutputSize(int w, int h, const VideoForm& form);

class MediaEncoder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MediaEncoder() override = default;

  virtual void probeVideo(const QString& path, MediaReply<VideoInfo> done) = 0;
  // Gives the written path. `cancel` must outlive the encode.
  virtual void encodeVideo(const QString& path, MediaQuality quality, const QString& outPath,
                           std::shared_ptr<EncodeCancel> cancel,
                           std::function<void(double)> onProgress, MediaReply<QString> done) = 0;
  virtual void encodeImage(const QString& path, const std::vector<MediaQuality>& qualities,
                           const QString& outDir, MediaReply<EncodedImage> done) = 0;
};

class PlatformMediaEncoder final : public MediaEncoder {
  Q_OBJECT
 public:
  using MediaEncoder::MediaEncoder;
  ~PlatformMediaEncoder() override;

  void probeVideo(const QString& path, MediaReply<VideoInfo> done) override;
  void encodeVideo(const QString& path, MediaQuality quality, const QString& outPath,
                   std::shared_ptr<EncodeCancel> cancel, std::function<void(double)> onProgress,
                   MediaReply<QString> done) override;
  void encodeImage(const QString& path, const std::vector<MediaQuality>& qualities,
                   const QString& outDir, MediaReply<EncodedImage> done) override;
};

extern const Provider<MediaEncoder> mediaEncoderProvider;

}  // namespace orlind::app
