#include "data/voice/video_note_recorder.h"

#include <QFile>
#include <QThreadPool>
#include <algorithm>
#include <utility>

namespace orlind::app {

namespace {

// The camera's last call: it lets its devices go, and a take still running is deleted.
std::function<void()> closeCamera(VideoNoteCamera& c) {
  c.close();
  return {};
}

}  // namespace

VideoNoteRecorder::VideoNoteRecorder(Parts parts, QObject* parent)
    : QObject(parent), _parts(std::move(parts)), _cameraThread(std::make_unique<QThreadPool>()) {
  if (!_parts.clock) _parts.clock = std::make_shared<SystemSimulationClock>();
  // One thread, so the camera's calls run in the order they were made.
  _cameraThread->setMaxThreadCount(1);
  _cameraThread->setObjectName(QStringLiteral("orlind-videonote"));
  _watch.look();
}

VideoNoteRecorder::~VideoNoteRecorder() {
  // No answer comes back from here on.
  _door.close();
  cancelTick();
  onCamera(closeCamera);
  _camera.reset();
  dropKept(true);
  if (_parts.threads)
    _parts.threads->adopt(std::move(_cameraThread));
  else
    _cameraThread->waitForDone();
}

void VideoNoteRecorder::onCamera(std::function<CameraAnswer(VideoNoteCamera&)> call) {
  if (!_camera) return;
  ++_cameraCalls;
  // The camera goes with its last call, which may come after the recorder
  // has gone; an answer then is dropped at the door.
  _cameraThread->start([this, door = _door, camera = _camera, call = std::move(call)] {
    CameraAnswer answer = call(*camera);
    door.post([this, answer = std::move(answer)] {
      --_cameraCalls;
      if (answer) answer();
    });
  });
}

qint64 VideoNoteRecorder::elapsedMs() const {
  if (_kept) return _kept->durationMs;
  if (_startedAt) return std::max<qint64>(0, _startedAt->msecsTo(_parts.clock->now()));
  return 0;
}

qint64 VideoNoteRecorder::takeDuration(qint64 elapsed) const {
  return std::min<qint64>(elapsed, kVideoNoteMaxMs);
}

void VideoNoteRecorder::begin() {
  if (_active) return;
  _active = true;
  AppPermissions* perms = _parts.permissions.permissions;
  if (perms && (perms->status(AppPermission::camera) != AppPermissionState::granted ||
                perms->status(AppPermission::microphone) != AppPermissionState::granted)) {
    // The person taps again once both are given.
    if (ensurePermission(_parts.permissions, AppPermission::camera, QStringLiteral("video_note")))
      ensurePermission(_parts.permissions, AppPermission::microphone, QStringLiteral("video_note"));
    _active = false;
    _watch.signalChanges();
    return;
  }
  dropKept(true);
  _stage = VideoNoteStage::Opening;
  _startedAt.reset();
  std::unique_ptr<VideoNoteCamera> made = _parts.camera ? _parts.camera() : nullptr;
  _camera = made ? std::shared_ptr<VideoNoteCamera>(std::move(made)) : std::make_shared<NoVideoNoteCamera>();
  _canSwitch = false;
  const quint64 take = ++_take;
  _watch.signalChanges();
  onCamera([this, take](VideoNoteCamera& c) -> CameraAnswer {
    auto r = c.open();
    if (r) r = c.start();
    const bool canSwitch = r && c.canSwitch();
    return [this, take, r, canSwitch] { opened(take, r, canSwitch); };
  });
}

void VideoNoteRecorder::opened(quint64 take, std::expected<void, VideoNoteCameraError> r, bool canSwitch) {
  // Given up while it opened: its close is already on its way.
  if (take != _take || !_active || _stage != VideoNoteStage::Opening) return;
  if (!r) {
    const bool denied = r.error().denied;
    abort();
    emit snack(denied ? QStringLiteral("videoNoteCameraDenied")
                      : QStringLiteral("videoNoteCameraUnavailable"));
    return;
  }
  _canSwitch = canSwitch;
  _startedAt = _parts.clock->now();
  _stage = VideoNoteStage::Recording;
  _tick = _parts.clock->schedule(kTickMs, [this] { tick(); });
  _watch.signalChanges();
}

void VideoNoteRecorder::stopCamera(std::function<void(std::optional<QString>)> done) {
  onCamera([done = std::move(done)](VideoNoteCamera& c) -> CameraAnswer {
    std::optional<QString> path;
    if (auto stopped = c.stop()) path = *stopped;
    c.close();
    // A take whose answer never runs (the recorder went while it stopped) is deleted.
    auto left =
        std::shared_ptr<std::optional<QString>>(new std::optional<QString>(path), [](auto* p) {
          if (*p) QFile::remove(**p);
          delete p;
        });
    return [done, left] { done(std::exchange(*left, std::nullopt)); };
  });
  _camera.reset();
}

void VideoNoteRecorder::tick() {
  _tick.reset();
  if (_stage != VideoNoteStage::Recording) return;
  // A recording left running goes by itself at the first tick from the limit on.
  if (elapsedMs() >= kVideoNoteMaxMs) return finish(true);
  _tick = _parts.clock->schedule(kTickMs, [this] { tick(); });
  _watch.signalChanges();
}

void VideoNoteRecorder::finish(bool send) {
  if (_active && _stage == VideoNoteStage::Stopped && _kept) {
    const VideoNoteTake take = *_kept;
    dropKept(!send);
    _stage = VideoNoteStage::Finishing;
    close();
    if (send && _parts.send) _parts.send(take);
    return;
  }
  if (!_active || !_camera || _stage == VideoNoteStage::Finishing) return;
  const VideoNoteStage was = _stage;
  const qint64 elapsed = elapsedMs();
  _stage = VideoNoteStage::Finishing;
  cancelTick();
  _watch.signalChanges();
  if (was != VideoNoteStage::Recording) return abort();  // still opening: nothing recorded
  stopCamera([this, send, elapsed](std::optional<QString> path) {
    close();
    if (!path) return;
    const qint64 duration = takeDuration(elapsed);
    if (!send || videoNoteTooShort(duration)) {
      QFile::remove(*path);
      if (send) emit snack(QStringLiteral("videoNoteTooShort"));
      return;
    }
    if (_parts.send) _parts.send(VideoNoteTake{*path, int(duration)});
  });
}

void VideoNoteRecorder::stopAndKeep() {
  if (!_active || !_camera || _stage != VideoNoteStage::Recording) return;
  const qint64 elapsed = elapsedMs();
  _stage = VideoNoteStage::Finishing;
  cancelTick();
  _watch.signalChanges();
  stopCamera([this, elapsed](std::optional<QString> path) {
    if (!path) return close();
    const qint64 duration = takeDuration(elapsed);
    if (videoNoteTooShort(duration)) {
      QFile::remove(*path);
      return close();
    }
    _kept = VideoNoteTake{*path, int(duration)};
    _startedAt.reset();
    _stage = VideoNoteStage::Stopped;
    _watch.signalChanges();
  });
}

void VideoNoteRecorder::appStateChanged(Qt::ApplicationState state) {
  if (!_active) return;
  if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
    if (_stage == VideoNoteStage::Recording)
      stopAndKeep();
    else if (_stage == VideoNoteStage::Opening)
      finish(false);
  }
}

void VideoNoteRecorder::switchCamera() {
  onCamera([](VideoNoteCamera& c) -> CameraAnswer {
    c.switchCamera();
    return {};
  });
}

void VideoNoteRecorder::abort() {
  // After the calls before it: a camera still opening is let go once it has opened.
  onCamera(closeCamera);
  _camera.reset();
  close();
}

void VideoNoteRecorder::close() {
  cancelTick();
  _active = false;
  _startedAt.reset();
  _watch.signalChanges();
}

void VideoNoteRecorder::dropKept(bool deleteFile) {
  if (!_kept) return;
  const QString path = _kept->path;
  _kept.reset();
  if (deleteFile) QFile::remove(path);
}

void VideoNoteRecorder::cancelTick() {
  if (_tick) _parts.clock->cancel(*_tick);
  _tick.reset();
}

}  // namespace orlind::app
