#pragma once

// The composer's video notes: the recorder over the app's camera, its live
// picture for the recorder's square, and the send of a finished take with a
// preparing row while it is shrunk.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <functional>
#include <memory>

#include "data/voice/video_note.h"
#include "data/voice/video_note_camera.h"
#include "shell/thread_door.h"

namespace orlind::app {

class AppPermissions;
class ChatPageSite;
class PreparingSend;
class SimulationClock;
class VideoNoteCameraThreads;
class VideoNoteSender;
class VideoNoteRecorder;
namespace calls {
class CallVideoRenderers;
}

class VideoNoteComposer : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool active READ active NOTIFY changed)
  // 0 opening, 1 recording, 2 finishing, 3 stopped.
  Q_PROPERTY(int stage READ stage NOTIFY changed)
  Q_PROPERTY(qint64 elapsedMs READ elapsedMs NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool canSwitch READ canSwitch NOTIFY changed)
  Q_PROPERTY(QString keptPath READ keptPath NOTIFY changed)
  // The live picture for a CallVideoView (its own preview).
  Q_PROPERTY(QObject* preview READ preview CONSTANT)
  // Frames of the live picture shown since the recorder opened.
  Q_PROPERTY(int previewFrames READ previewFrames NOTIFY previewFramesChanged)
 public:
  struct Ports {
    // Makes a camera per recording: the app's, or a test's.
    VideoNoteCameraFactory camera;
    std::shared_ptr<SimulationClock> clock;
    AppPermissions* permissions = nullptr;
    VideoNoteCameraThreads* threads = nullptr;
    // The sender of finished takes, made on first use.
    std::function<VideoNoteSender*()> sender;
  };
  VideoNoteComposer(ChatPageSite& page, Ports ports, QObject* parent);
  ~VideoNoteComposer() override;

  bool active() const;
  int stage() const;
  qint64 elapsedMs() const;
  double progress() const;
  bool canSwitch() const;
  QString keptPath() const;
  QObject* preview() const;
  int previewFrames() const { return _frames; }

  Q_INVOKABLE void begin();
  Q_INVOKABLE void finish(bool send);
  Q_INVOKABLE void switchCamera();
  Q_INVOKABLE void back();
  // The time row's text: the elapsed time and the one-minute limit.
  Q_INVOKABLE QString timeText() const;

  VideoNoteRecorder& recorder() { return *_recorder; }
  // Sends a finished take into the chat: the file is the sender's from then on.
  void send(const VideoNoteTake& take);

 signals:
  void changed();
  void previewFramesChanged();
  // A catalogue key for the page's snack bar.
  void snack(const QString& key);

 private:
  void showFrame(const QImage& frame);

  ChatPageSite& _page;
  std::function<VideoNoteSender*()> _sender;
  // Made before the recorder and gone after it: the camera's frames come here.
  std::unique_ptr<calls::CallVideoRenderers> _preview;
  int _frames = 0;
  // The camera's frames come back through it; closed when this goes.
  ThreadDoor _frameDoor{this};
  std::unique_ptr<VideoNoteRecorder> _recorder;
};

}  // namespace orlind::app
