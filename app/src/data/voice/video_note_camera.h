#pragma once

#include <QImage>
#include <QString>
#include <expected>
#include <functional>
#include <memory>

namespace orlind::app {

// Why the camera could not record: permission refused, or anything else.
struct VideoNoteCameraError {
  bool denied = false;
  QString reason;  // "no camera", "not open", "not recording", or the camera's own text
};

// A camera error's code naming a refused permission becomes a denial.
VideoNoteCameraError mapVideoNoteCameraError(const QString& code, const QString& text);

// The camera of one video-note recording.
class VideoNoteCamera {
 public:
  virtual ~VideoNoteCamera() = default;
  virtual std::expected<void, VideoNoteCameraError> open() = 0;
  virtual std::expected<void, VideoNoteCameraError> start() = 0;
  virtual std::expected<QString, VideoNoteCameraError> stop() = 0;
  virtual void close() = 0;
  virtual bool canSwitch() const = 0;
  virtual void switchCamera() = 0;
  // Each frame of the live picture while recording, square, on the camera's
  // own thread; an empty function stops them. A camera without a picture of
  // its own gives none.
  using PreviewSink = std::function<void(const QImage&)>;
  virtual void setPreviewSink(PreviewSink sink) { (void)sink; }
};

// This desktop records no video notes: the camera never opens.
class NoVideoNoteCamera : public VideoNoteCamera {
 public:
  std::expected<void, VideoNoteCameraError> open() override {
    return std::unexpected(VideoNoteCameraError{false, QStringLiteral("no camera")});
  }
  std::expected<void, VideoNoteCameraError> start() override {
    return std::unexpected(VideoNoteCameraError{false, QStringLiteral("not open")});
  }
  std::expected<QString, VideoNoteCameraError> stop() override {
    return std::unexpected(VideoNoteCameraError{false, QStringLiteral("not recording")});
  }
  void close() override {}
  bool canSwitch() const override { return false; }
  void switchCamera() override {}
};

// Makes a new camera for each recording.
using VideoNoteCameraFactory = std::function<std::unique_ptr<VideoNoteCamera>()>;

}  // namespace orlind::app
