#pragma once

// The video-note camera of this desktop, over GStreamer: the picture of a
// camera device (the device monitor's "Video/Source" devices, v4l2 here) and
// the sound of the default microphone, cropped to a square, encoded as H.264
// and AAC in MP4, the forms the media sender already sends. Each take goes
// into a new private file (0600) in the app's private video-note folder.
//
// Open builds the pipeline and opens the devices; start records until stop,
// which ends the stream cleanly so the file is complete. Switching moves to
// the next camera device, also while recording. One caller at a time, off the
// event loop (the recorder's camera thread): the calls wait for the pipeline,
// each within a few seconds.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "shell/state/provider.h"
#include "data/voice/video_note_camera.h"

class QThreadPool;

namespace orlind::app {

// The side of a recorded take's square picture, in pixels.
inline constexpr int kVideoNoteSide = 480;
// The side of a preview frame, in pixels.
inline constexpr int kVideoNotePreviewSide = 360;

struct GstVideoNoteCameraParts {
  // Sources in GStreamer's launch syntax ("videotestsrc pattern=ball", or a
  // source with its caps), standing for the camera devices in order; empty:
  // the device monitor's cameras.
  QStringList cameras;
  // The sound source in the same syntax; empty: the default microphone.
  QString microphone;
  // Where takes go; the private video-note folder when empty.
  QString folder;
};

class GstVideoNoteCamera : public VideoNoteCamera {
 public:
  explicit GstVideoNoteCamera(GstVideoNoteCameraParts parts = {});
  ~GstVideoNoteCamera() override;
  GstVideoNoteCamera(const GstVideoNoteCamera&) = delete;
  GstVideoNoteCamera& operator=(const GstVideoNoteCamera&) = delete;

  std::expected<void, VideoNoteCameraError> open() override;
  std::expected<void, VideoNoteCameraError> start() override;
  std::expected<QString, VideoNoteCameraError> stop() override;
  // Ends a running recording and deletes its file, then lets the devices go.
  void close() override;
  bool canSwitch() const override;
  void switchCamera() override;
  // The picture as recorded (the cropped square), made smaller, from a branch
  // beside the encoder that drops frames rather than hold the take back.
  void setPreviewSink(PreviewSink sink) override;

  // The camera in use, an index into the cameras (for tests and logs).
  int cameraIndex() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> _d;
};

// How many camera devices the device monitor lists now.
int gstCameraDeviceCount();

// Whether video notes can be recorded: a camera device is attached. Looked at
// again whenever the app comes to the front.
class VideoNoteRecordingSupport : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool supported READ supported NOTIFY supportedChanged)
 public:
  using Probe = std::function<bool()>;
  // Where the probe runs: here, or on a thread of the object's own, the answer coming back to
  // the object's thread (the device monitor's first look starts GStreamer, which may read its
  // whole plug-in registry). Until the first answer, recording is not supported.
  enum class ProbeOn { here, background };
  explicit VideoNoteRecordingSupport(Probe probe, QObject* parent = nullptr, ProbeOn on = ProbeOn::here);
  ~VideoNoteRecordingSupport() override;
  bool supported() const { return _supported; }
  // A look in the background not answered yet.
  bool probing() const { return _answered != _asked; }
  Q_INVOKABLE void refresh();

 signals:
  void supportedChanged();

 private:
  void apply(bool now);

  Probe _probe;
  bool _supported = false;
  ProbeOn _on;
  quint64 _asked = 0;
  quint64 _answered = 0;
  // Last, so that it is gone first: its end waits for a look under way.
  std::unique_ptr<QThreadPool> _pool;
};

// A new camera per recording: the GStreamer camera over the devices.
class VideoNoteCameraSource : public QObject {
  Q_OBJECT
 public:
  explicit VideoNoteCameraSource(VideoNoteCameraFactory make, QObject* parent = nullptr)
      : QObject(parent), _make(std::move(make)) {}
  VideoNoteCameraFactory factory() const { return _make; }

 private:
  VideoNoteCameraFactory _make;
};

extern const Provider<VideoNoteRecordingSupport> videoNoteRecordingSupportedProvider;
extern const Provider<VideoNoteCameraSource> videoNoteCameraProvider;

}  // namespace orlind::app
