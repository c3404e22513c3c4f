#pragma once

// The recorder of one conversation's video notes: it opens the camera,
// records hands-free up to the one-minute limit, and hands a finished take to
// its sender; a take stopped while the app is hidden is kept until the person
// sends or deletes it. The camera comes from a factory (a new one per
// recording), so tests feed a recorded clip where this desktop has no camera
// service; the page offers the recorder only where recording is supported.
// Event loop only; the camera itself is opened, started, stopped and closed on
// a thread of the recorder's own, one call after another, since a webcam may
// take seconds to answer. Its answers come back to the event loop. A recorder
// that goes hands that thread, with the camera's close queued, to the app's
// `VideoNoteCameraThreads` and does not wait for the camera.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "shell/property_watch.h"
#include "shell/simulation_clock.h"
#include "shell/thread_door.h"
#include "data/media/app_permissions.h"
#include "data/voice/video_note.h"
#include "data/voice/video_note_camera.h"
#include "data/voice/video_note_camera_threads.h"

class QThreadPool;

namespace orlind::app {

class VideoNoteRecorder : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active NOTIFY activeChanged)
  Q_PROPERTY(int stage READ stageValue NOTIFY stageChanged)
  Q_PROPERTY(qint64 elapsedMs READ elapsedMs NOTIFY elapsedMsChanged)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(bool canSwitch READ canSwitch NOTIFY canSwitchChanged)
  Q_PROPERTY(QString keptPath READ keptPath NOTIFY keptPathChanged)
 public:
  static constexpr int kTickMs = 200;

  struct Parts {
    VideoNoteCameraFactory camera;
    std::shared_ptr<SimulationClock> clock;  // the system clock when none
    PermissionAsk permissions;
    // Takes a finished take; the file is the sender's from then on.
    std::function<void(const VideoNoteTake&)> send;
    // Takes the camera's last calls when the recorder goes; without it, or once
    // it has gone with the app before this recorder, the recorder's end waits
    // for them.
    QPointer<VideoNoteCameraThreads> threads;
  };
  explicit VideoNoteRecorder(Parts parts, QObject* parent = nullptr);
  ~VideoNoteRecorder() override;

  bool active() const { return _active; }
  VideoNoteStage stage() const { return _stage; }
  int stageValue() const { return int(_stage); }
  qint64 elapsedMs() const;
  double progress() const { return videoNoteProgress(elapsedMs()); }
  bool canSwitch() const { return _camera && _canSwitch; }
  // Calls on the camera's thread not answered yet (for tests).
  bool cameraBusy() const { return _cameraCalls > 0; }
  QString keptPath() const { return _kept ? _kept->path : QString(); }

  // Opens the camera and starts recording; nothing while active.
  Q_INVOKABLE void begin();
  // Stops and sends (`send`) or throws the take away.
  Q_INVOKABLE void finish(bool send);
  Q_INVOKABLE void switchCamera();
  // The back action while recording throws the take away.
  Q_INVOKABLE void back() {
    if (_active) finish(false);
  }
  void appStateChanged(Qt::ApplicationState state);

 signals:
  void activeChanged();
  void stageChanged();
  void elapsedMsChanged();
  void progressChanged();
  void canSwitchChanged();
  void keptPathChanged();
  // A catalogue key: "videoNoteCameraDenied", "videoNoteCameraUnavailable", "videoNoteTooShort".
  void snack(const QString& key);

 private:
  // What a call on the camera's thread answers, run back on the event loop.
  using CameraAnswer = std::function<void()>;
  // Runs `call` with the current camera on the camera's thread, then its answer
  // here; an answer left when the recorder goes is dropped (and destroyed).
  void onCamera(std::function<CameraAnswer(VideoNoteCamera&)> call);
  void opened(quint64 take, std::expected<void, VideoNoteCameraError> r, bool canSwitch);
  // Stops the camera's take and closes it; `done` gets the take's file, if any.
  void stopCamera(std::function<void(std::optional<QString>)> done);
  void tick();
  void stopAndKeep();
  void abort();
  void close();
  void dropKept(bool deleteFile);
  void cancelTick();
  qint64 takeDuration(qint64 elapsed) const;

  Parts _parts;
  bool _active = false;
  VideoNoteStage _stage = VideoNoteStage::Opening;
  std::shared_ptr<VideoNoteCamera> _camera;
  bool _canSwitch = false;
  quint64 _take = 0;  // a newer take makes an older camera's answer stale
  int _cameraCalls = 0;
  std::optional<QDateTime> _startedAt;
  std::optional<SimulationClock::TimerId> _tick;
  std::optional<VideoNoteTake> _kept;
  PropertyWatch _watch{this};
  ThreadDoor _door{this};
  std::unique_ptr<QThreadPool> _cameraThread;
};

}  // namespace orlind::app
