/*
 * Makes a JPEG still of a local video and hands its path to whoever asked. requestVideoPoster
 * answers at once from a poster already on disk; otherwise it registers the caller in a map keyed
 * by video path and starts one PosterJob for that path. The job ends itself with a path or an
 * empty string, which answer passes to the waiting callers. VideoPoster wraps this for QML and
 * drops answers that no longer fit its path.
 */
#include "features/message_views/video_poster.h"

#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <memory>
#include <vector>

namespace orlind::app {

namespace {

// A platform player that never produces a frame is given up on after this long.
constexpr int kGiveUpMs = 15'000;

struct Pending {
  std::vector<std::pair<QPointer<QObject>, std::function<void(const QString&)>>> waiting;
};
QHash<QString, std::shared_ptr<Pending>>& pending() {
  static QHash<QString, std::shared_ptr<Pending>> map;
  return map;
}

// The entry leaves the map before the callbacks run, so a callback that asks for the same video
// again does not join the list being walked. A caller whose context was destroyed meanwhile is
// skipped.
void answer(const QString& videoPath, const QString& poster) {
  const std::shared_ptr<Pending> p = pending().take(videoPath);
  if (!p) return;
  for (auto& [context, done] : p->waiting) {
    if (context) done(poster);
  }
}

// One decoding: the player and its sink live until the first frame, an
// error or the bound, then go.
class PosterJob : public QObject {
 public:
  PosterJob(const QString& videoPath, qint64 at) : _video(videoPath), _at(at) {
    _player.setVideoSink(&_sink);
    connect(&_sink, &QVideoSink::videoFrameChanged, this, &PosterJob::onFrame);
    connect(&_player, &QMediaPlayer::errorOccurred, this, [this] { finish({}); });
    connect(&_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::InvalidMedia) return finish({});
      if (s == QMediaPlayer::LoadedMedia && !_started) {
        _started = true;
        _player.setPosition(_at);
        _player.play();
      }
      if (s == QMediaPlayer::EndOfMedia) finish({});
    });
    _bound.setSingleShot(true);
    connect(&_bound, &QTimer::timeout, this, [this] { finish({}); });
    _bound.start(kGiveUpMs);
    _player.setSource(QUrl::fromLocalFile(videoPath));
  }

 private:
  void onFrame(const QVideoFrame& frame) {
    // startTime is in microseconds, _at in milliseconds: for _at 1000, frames before 999,999 µs
    // are passed over. For _at 0 the limit is -1, so a frame without a known time, which Qt
    // reports as -1, is taken.
    if (_done || !frame.isValid() || frame.startTime() < _at * 1000 - 1) return;
    QImage image = frame.toImage();
    if (image.isNull()) return;
    // 1920 by 1080 becomes 720 by 405; a smaller picture is not enlarged.
    if (image.width() > 720 || image.height() > 720) {
      image = image.scaled(720, 720, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const QString poster = videoPosterPath(_video);
    finish(image.convertToFormat(QImage::Format_RGB32).save(poster, "JPG", 80) ? poster : QString());
  }
  // The first outcome wins: signals raised by stopping the player find _done set. The deletion is
  // deferred because this runs inside a signal from one of the job's own members.
  void finish(const QString& poster) {
    if (_done) return;
    _done = true;
    _bound.stop();
    _player.stop();
    answer(_video, poster);
    deleteLater();
  }

  QString _video;
  qint64 _at = 0;
  QMediaPlayer _player;
  QVideoSink _sink;
  QTimer _bound;
  bool _started = false;
  bool _done = false;
};

}  // namespace

QString videoPosterPath(const QString& videoPath) { return videoPath + ".poster.jpg"; }

qint64 videoPosterAt(std::optional<qint64> durationMs) {
  if (!durationMs || *durationMs < 1) return 0;
  if (*durationMs < 2000) return *durationMs / 2;
  return 1000;
}

void requestVideoPoster(const QString& videoPath, std::optional<qint64> durationMs, QObject* context,
                        std::function<void(const QString&)> done) {
  const QFileInfo made(videoPosterPath(videoPath));
  if (made.isFile() && made.size() > 0) return done(made.filePath());
  if (videoPath.isEmpty() || !QFileInfo(videoPath).isFile()) return done({});
  auto& map = pending();
  // A later caller joins the running job, whose moment came from the first caller's duration.
  auto it = map.find(videoPath);
  if (it != map.end()) {
    (*it)->waiting.emplace_back(context, std::move(done));
    return;
  }
  auto p = std::make_shared<Pending>();
  p->waiting.emplace_back(context, std::move(done));
  map.insert(videoPath, p);
  new PosterJob(videoPath, videoPosterAt(durationMs));
}

void VideoPoster::setPath(const QString& path) {
  if (path == _path) return;
  _path = path;
  if (!_source.isEmpty()) {
    _source.clear();
    emit sourceChanged();
  }
  emit pathChanged();
  ask();
}

void VideoPoster::setDurationMs(int ms) {
  if (ms == _durationMs) return;
  _durationMs = ms;
  emit durationMsChanged();
}

void VideoPoster::ask() {
  // Counted up even for an empty path, so an answer still under way is outdated. Going from A to B
  // and back to A also drops the first answer for A, which the path comparison alone would let
  // through.
  const int generation = ++_generation;
  if (_path.isEmpty()) return;
  const QString asked = _path;
  requestVideoPoster(asked, _durationMs > 0 ? std::optional<qint64>(_durationMs) : std::nullopt, this,
                     [this, generation, asked](const QString& poster) {
                       if (generation != _generation || asked != _path || poster.isEmpty()) return;
                       _source = QUrl::fromLocalFile(poster);
                       emit sourceChanged();
                     });
}

}  // namespace orlind::app
