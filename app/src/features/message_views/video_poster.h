#pragma once

// One still picture of a video, kept beside it as "<video>.poster.jpg": what
// a video's box shows until it is played.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace orlind::app {

// Where a video's poster is kept.
QString videoPosterPath(const QString& videoPath);
// The moment the poster shows: 0 without a duration (or below 1 ms), half
// way below 2 s, else at 1 s.
qint64 videoPosterAt(std::optional<qint64> durationMs);

// Answers the poster file of `videoPath`, made once from one decoded frame
// (JPEG, quality 80, within 720 by 720), or "" when the video is missing, has
// no frame or does not decode. Calls for a poster being made share its answer.
void requestVideoPoster(const QString& videoPath, std::optional<qint64> durationMs,
                        QObject* context, std::function<void(const QString& posterPath)> done);

// The poster of one video for QML: `source` is set once the poster is there.
class VideoPoster : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
  Q_PROPERTY(int durationMs READ durationMs WRITE setDurationMs NOTIFY durationMsChanged)
  Q_PROPERTY(QUrl source READ source NOTIFY sourceChanged)
 public:
  using QObject::QObject;
  QString path() const { return _path; }
  // A new path forgets the poster of the old one and asks again.
  void setPath(const QString& path);
  int durationMs() const { return _durationMs; }
  void setDurationMs(int ms);
  QUrl source() const { return _source; }

 signals:
  void pathChanged();
  void durationMsChanged();
  void sourceChanged();

 private:
  void ask();
  QString _path;
  int _durationMs = 0;
  QUrl _source;
  int _generation = 0;
};

}  // namespace orlind::app
