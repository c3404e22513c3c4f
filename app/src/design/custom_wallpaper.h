#pragma once

// A custom wallpaper's picture, made off the interface thread: decoded at the width its
// window asks for and blurred, on a thread of its own, one picture at a time in the order
// asked. A file is decoded once per width and the decoded copy serves each blur of it (a
// blur slider's steps blur again, they do not read the file again); a picture that no view
// holds any longer when its turn comes is not made (the slider's passed steps). The last few
// pictures stay for the views that show them again (every chat opened with the wallpaper).
// Lives as long as the application; all but the work itself runs on the interface thread.

#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace orlind::app {

struct CustomWallpaperAsk {
  QString path;
  int width = 0;  // the decode width in device pixels
  double blur = 0;
  qreal dpr = 1;
  QString key() const;
  // The picture as decoded, before a blur.
  QString decodeKey() const;
};

class CustomWallpaperImages : public QObject {
  Q_OBJECT
 public:
  // Pictures kept beside those being made.
  static constexpr std::size_t kKept = 4;

  static CustomWallpaperImages& instance();
  ~CustomWallpaperImages() override;

  // A view shows the asked picture: the finished one (a null image when the file does not
  // read as one), or none while it is being made, whose end `finished` tells. Each hold is
  // released once the view shows another or goes.
  std::optional<QImage> hold(const CustomWallpaperAsk& ask);
  void release(const QString& key);
  // The finished picture, or none.
  std::optional<QImage> find(const QString& key) const;

  // How many files were decoded, and how many of those on the interface thread.
  static int decodes() { return _decodes.load(); }
  static int decodesOnInterfaceThread() { return _decodesHere.load(); }

 signals:
  void finished(const QString& key);

 private:
  explicit CustomWallpaperImages(QObject* parent);
  void start(const CustomWallpaperAsk& ask);
  QImage make(const CustomWallpaperAsk& ask);
  void done(const QString& key, const QImage& image, bool made);

  QThreadPool _pool;
  std::map<QString, QImage> _kept;
  std::deque<QString> _keptOrder;  // oldest first
  std::map<QString, CustomWallpaperAsk> _making;
  // Shared with the worker: how many views hold each picture, and the last decoded copy.
  mutable std::mutex _lock;
  std::map<QString, int> _held;
  QString _decodedKey;
  QImage _decoded;
  static inline std::atomic<int> _decodes = 0;
  static inline std::atomic<int> _decodesHere = 0;
};

}  // namespace orlind::app
