#pragma once

// Keeps the camera threads of video-note recorders that went while their
// camera still had calls to answer (a webcam may take seconds to open or to
// end a take): the recorder hands its thread over with the camera's close
// queued on it and goes at once, so leaving a chat never waits for a camera.
// A thread goes once its calls are done; what is left is waited for only when
// this goes, with the app. Event loop only.

#include <QObject>
#include <memory>
#include <vector>

#include "shell/state/provider.h"
#include "shell/thread_door.h"

class QThreadPool;

namespace orlind::app {

class VideoNoteCameraThreads : public QObject {
  Q_OBJECT
 public:
  explicit VideoNoteCameraThreads(QObject* parent = nullptr);
  ~VideoNoteCameraThreads() override;

  // Takes a thread whose queued calls end with the camera's close.
  void adopt(std::unique_ptr<QThreadPool> thread);
  // Threads still answering their calls.
  int pending() const { return int(_threads.size()); }

 signals:
  void pendingChanged();

 private:
  void done(QThreadPool* thread);

  ThreadDoor _door{this};
  std::vector<std::unique_ptr<QThreadPool>> _threads;
};

// One for the whole app: it outlives every chat page.
extern const Provider<VideoNoteCameraThreads> videoNoteCameraThreadsProvider;

}  // namespace orlind::app
