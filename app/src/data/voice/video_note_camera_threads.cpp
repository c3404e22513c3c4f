/*
 * Parks thread pools whose camera calls are still running and frees each after a marker task,
 * queued behind those calls, has run. The marker reports through the door to the event loop, where
 * done() takes the pool out of the list.
 */
#include "data/voice/video_note_camera_threads.h"

#include <QThreadPool>
#include <algorithm>

namespace orlind::app {

VideoNoteCameraThreads::VideoNoteCameraThreads(QObject* parent) : QObject(parent) {}

VideoNoteCameraThreads::~VideoNoteCameraThreads() {
  // Closed before the waits, so a marker that finishes during them leaves no done() call for an
  // object already gone.
  _door.close();
  for (auto& thread : _threads) thread->waitForDone();
}

void VideoNoteCameraThreads::adopt(std::unique_ptr<QThreadPool> thread) {
  if (!thread) return;
  QThreadPool* raw = thread.get();
  _threads.push_back(std::move(thread));
  // One thread per camera, so this runs after the camera's last call.
  raw->start([door = _door, this, raw] { door.post([this, raw] { done(raw); }); });
  emit pendingChanged();
}

void VideoNoteCameraThreads::done(QThreadPool* thread) {
  auto it = std::find_if(_threads.begin(), _threads.end(),
                         [&](const auto& t) { return t.get() == thread; });
  if (it == _threads.end()) return;
  // Its last task has only the return left.
  std::unique_ptr<QThreadPool> gone = std::move(*it);
  _threads.erase(it);
  gone->waitForDone();
  emit pendingChanged();
}

const Provider<VideoNoteCameraThreads> videoNoteCameraThreadsProvider{
    "videoNoteCameraThreadsProvider",
    [](ProviderScope&) { return std::make_unique<VideoNoteCameraThreads>(); }};

}  // namespace orlind::app
