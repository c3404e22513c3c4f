#include "design/custom_wallpaper.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "design/wallpapers.h"

namespace orlind::app {

QString CustomWallpaperAsk::key() const {
  return QStringLiteral("%1|%2|%3").arg(decodeKey()).arg(blur).arg(dpr);
}

QString CustomWallpaperAsk::decodeKey() const {
  return QStringLiteral("%1|%2").arg(width).arg(path);
}

CustomWallpaperImages& CustomWallpaperImages::instance() {
  // The application owns it, so that its thread is waited for before the application goes.
  static CustomWallpaperImages* images = new CustomWallpaperImages(QCoreApplication::instance());
  return *images;
}

CustomWallpaperImages::CustomWallpaperImages(QObject* parent) : QObject(parent) {
  _pool.setMaxThreadCount(1);
}

CustomWallpaperImages::~CustomWallpaperImages() {
  {
    std::lock_guard guard(_lock);
    _held.clear();  // whatever waits is not made
  }
  _pool.waitForDone();
}

std::optional<QImage> CustomWallpaperImages::hold(const CustomWallpaperAsk& ask) {
  const QString key = ask.key();
  {
    std::lock_guard guard(_lock);
    ++_held[key];
  }
  if (const auto kept = find(key)) {
    // Shown again: the last to go.
    _keptOrder.erase(std::find(_keptOrder.begin(), _keptOrder.end(), key));
    _keptOrder.push_back(key);
    return kept;
  }
  if (!_making.contains(key)) start(ask);
  return std::nullopt;
}

void CustomWallpaperImages::start(const CustomWallpaperAsk& ask) {
  const QString key = ask.key();
  _making.insert_or_assign(key, ask);
  _pool.start([this, ask, key] {
    bool wanted = false;
    {
      std::lock_guard guard(_lock);
      wanted = _held.contains(key);
    }
    const QImage made = wanted ? make(ask) : QImage();
    QMetaObject::invokeMethod(
        this, [this, key, made, wanted] { done(key, made, wanted); }, Qt::QueuedConnection);
  });
}

void CustomWallpaperImages::release(const QString& key) {
  std::lock_guard guard(_lock);
  const auto it = _held.find(key);
  if (it != _held.end() && --it->second <= 0) _held.erase(it);
}

std::optional<QImage> CustomWallpaperImages::find(const QString& key) const {
  const auto it = _kept.find(key);
  return it == _kept.end() ? std::nullopt : std::optional(it->second);
}

QImage CustomWallpaperImages::make(const CustomWallpaperAsk& ask) {
  QImage img;
  {
    std::lock_guard guard(_lock);
    if (_decodedKey == ask.decodeKey()) img = _decoded;
  }
  if (img.isNull()) {
    img = decodeCustomWallpaper(ask.path, ask.width);
    ++_decodes;
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
      ++_decodesHere;
    std::lock_guard guard(_lock);
    _decodedKey = ask.decodeKey();
    _decoded = img;
  }
  if (!img.isNull() && ask.blur > 0) {
    // Blurring a smaller copy and scaling it back looks the same at a fraction of the work
    // for wide blurs.
    const double sigma = ask.blur * ask.dpr;
    const double f = std::max(1.0, sigma / 3.0);
    const QSize small(std::max(1, static_cast<int>(img.width() / f)),
                      std::max(1, static_cast<int>(img.height() / f)));
    img = gaussianBlurred(img.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                          sigma / f)
              .scaled(img.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return img;
}

void CustomWallpaperImages::done(const QString& key, const QImage& image, bool made) {
  const auto making = _making.find(key);
  if (making == _making.end()) return;
  const CustomWallpaperAsk ask = making->second;
  _making.erase(making);
  if (!made) {
    // Held again after its turn passed unmade: it is made after all.
    bool held = false;
    {
      std::lock_guard guard(_lock);
      held = _held.contains(key);
    }
    if (held) start(ask);
    return;
  }
  _kept[key] = image;
  _keptOrder.push_back(key);
  while (_keptOrder.size() > kKept) {
    _kept.erase(_keptOrder.front());
    _keptOrder.pop_front();
  }
  emit finished(key);
}

}  // namespace orlind::app
