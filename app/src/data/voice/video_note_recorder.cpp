#include "data/voice/video_note_recorder.h"

#include <QFile>
#include <algorithm>

namespace orlind::app {

VideoNoteRecorder::VideoNoteRecorder(Parts parts, QObject* parent)
    : QObject(parent), _parts(std::move(parts)) {
  if (!_parts.clock) _parts.clock = std::make_shared<SystemSimulationClock>();
  _watch.look();
}

VideoNoteRecorder::~VideoNoteRecorder() {
  cancelTick();
  if (auto camera = std::move(_camera)) camera->close();
  dropKept(true);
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
  _camera = _parts.camera ? _parts.camera() : std::make_unique<NoVideoNoteCamera>();
  _watch.signalChanges();
  auto opened = _camera->open();
  if (opened) opened = _camera->start();
  if (!opened) {
    const bool denied = opened.error().denied;
    abort();
    emit snack(denied ? QStringLiteral("videoNoteCameraDenied")
                      : QStringLiteral("videoNoteCameraUnavailable"));
    return;
  }
  _startedAt = _parts.clock->now();
  _stage = VideoNoteStage::Recording;
  _tick = _parts.clock->schedule(kTickMs, [this] { tick(); });
  _watch.signalChanges();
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
  std::optional<QString> path;
  if (was == VideoNoteStage::Recording) {
    if (auto stopped = _camera->stop()) path = *stopped;
  }
  auto camera = std::move(_camera);
  camera->close();
  close();
  if (!path) return;
  const qint64 duration = takeDuration(elapsed);
  if (!send || videoNoteTooShort(duration)) {
    QFile::remove(*path);
    if (send) emit snack(QStringLiteral("videoNoteTooShort"));
    return;
  }
  if (_parts.send) _parts.send(VideoNoteTake{*path, int(duration)});
}

void VideoNoteRecorder::stopAndKeep() {
  if (!_active || !_camera || _stage != VideoNoteStage::Recording) return;
  const qint64 elapsed = elapsedMs();
  _stage = VideoNoteStage::Finishing;
  cancelTick();
  _watch.signalChanges();
  std::optional<QString> path;
  if (auto stopped = _camera->stop()) path = *stopped;
  auto camera = std::move(_camera);
  camera->close();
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
  if (_camera) _camera->switchCamera();
  _watch.signalChanges();
}

void VideoNoteRecorder::abort() {
  if (auto camera = std::move(_camera)) camera->close();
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
