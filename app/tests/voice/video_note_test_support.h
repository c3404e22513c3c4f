#pragma once

// Fixtures of the video-note tests: a clip made by GStreamer's test sources
// and a camera that "records" it (this machine has no camera): start copies
// the clip to the take's file, stop gives that file.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "data/voice/video_note_camera.h"
#include "harness/gst_pipeline.h"

namespace orlind::app::testing {

// A square clip of `frames` frames at 30 per second with a sound track, as
// H.264 and AAC in MP4; random noise (`snow`) makes it large at a high bit
// rate. Empty when it could not be made.
inline QString makeNoteClip(const QString& path, int side, int frames, bool snow = false,
                            int bitRate = 1'000'000) {
  const QString desc =
      QStringLiteral(
          "videotestsrc num-buffers=%2 pattern=%3 ! video/x-raw,width=%4,height=%4,framerate=30/1 "
          "! "
          "videoconvert ! openh264enc bitrate=%5 max-bitrate=%5 ! h264parse ! mp4mux name=m ! "
          "filesink location=%1 audiotestsrc num-buffers=%6 ! audioconvert ! voaacenc ! m.")
          .arg(path)
          .arg(frames)
          .arg(snow ? QStringLiteral("snow") : QStringLiteral("ball"))
          .arg(side)
          .arg(bitRate)
          .arg(frames * 44100 / 30 / 1024 + 1);
  return ::orlind::testing::runPipelineToEnd(desc, 120) ? path : QString();
}

class FedVideoNoteCamera : public VideoNoteCamera {
 public:
  struct Shared {
    QString clip;    // what every recording "records"
    QString folder;  // where takes go
    // A camera error on open: its code and text; none when empty.
    QString openErrorCode;
    bool front = true;
    bool back = false;
    int made = 0;
    QStringList calls;
  };
  explicit FedVideoNoteCamera(std::shared_ptr<Shared> s) : _s(std::move(s)) { ++_s->made; }

  std::expected<void, VideoNoteCameraError> open() override {
    _s->calls << "open";
    if (!_s->openErrorCode.isEmpty())
      return std::unexpected(mapVideoNoteCameraError(_s->openErrorCode, "refused"));
    if (!_s->front && !_s->back) return std::unexpected(VideoNoteCameraError{false, "no camera"});
    _open = true;
    _front = _s->front;
    return {};
  }
  std::expected<void, VideoNoteCameraError> start() override {
    _s->calls << "start";
    if (!_open) return std::unexpected(VideoNoteCameraError{false, "not open"});
    _path = QDir(_s->folder).filePath(QStringLiteral("take%1.mp4").arg(_s->made));
    QFile::remove(_path);
    if (!QFile::copy(_s->clip, _path))
      return std::unexpected(VideoNoteCameraError{false, "cannot write"});
    _recording = true;
    return {};
  }
  std::expected<QString, VideoNoteCameraError> stop() override {
    _s->calls << "stop";
    if (!_recording) return std::unexpected(VideoNoteCameraError{false, "not recording"});
    _recording = false;
    return _path;
  }
  void close() override {
    _s->calls << "close";
    if (_recording) QFile::remove(_path);  // a recording cut short leaves nothing behind
    _recording = false;
    _open = false;
  }
  bool canSwitch() const override { return _s->front && _s->back; }
  void switchCamera() override {
    if (_open && canSwitch()) {
      _front = !_front;
      _s->calls << (_front ? "front" : "back");
    }
  }

 private:
  std::shared_ptr<Shared> _s;
  bool _open = false;
  bool _recording = false;
  bool _front = true;
  QString _path;
};

// A camera that answers `open` and `stop` only when the test lets it (within ten seconds),
// as a webcam that takes its time to start or to end a take.
class HeldCamera : public FedVideoNoteCamera {
 public:
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    int held = 0;     // calls waiting now
    int allowed = 0;  // calls let through, not yet taken
    // Until a call waits.
    bool holding() {
      std::unique_lock lock(m);
      return cv.wait_for(lock, std::chrono::seconds(10), [&] { return held > 0; });
    }
    // Calls waiting now.
    int waiting() {
      std::lock_guard lock(m);
      return held;
    }
    void let() {
      std::lock_guard lock(m);
      ++allowed;
      cv.notify_all();
    }
  };
  HeldCamera(std::shared_ptr<Shared> s, std::shared_ptr<Gate> g)
      : FedVideoNoteCamera(std::move(s)), _g(std::move(g)) {}
  std::expected<void, VideoNoteCameraError> open() override {
    hold();
    return FedVideoNoteCamera::open();
  }
  std::expected<QString, VideoNoteCameraError> stop() override {
    hold();
    return FedVideoNoteCamera::stop();
  }

 private:
  void hold() {
    std::unique_lock lock(_g->m);
    ++_g->held;
    _g->cv.notify_all();
    _g->cv.wait_for(lock, std::chrono::seconds(10), [&] { return _g->allowed > 0; });
    if (_g->allowed > 0) --_g->allowed;
    --_g->held;
  }
  std::shared_ptr<Gate> _g;
};

}  // namespace orlind::app::testing
