#include "main_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>

namespace orlind::host {
namespace {
constexpr const char* kFrameKey = "main_window/frame";
constexpr const char* kMaximizedKey = "main_window/maximized";
// The platform's quit binding, and Ctrl+Q where the platform names none (a bare X
// session, the offscreen platform).
bool isQuitKey(const QKeyEvent& key) {
  return key.matches(QKeySequence::Quit) ||
         (key.key() == Qt::Key_Q && key.modifiers() == Qt::ControlModifier);
}

}  // namespace

WindowFrameStore::WindowFrameStore(std::unique_ptr<QSettings> settings)
    : _settings(settings ? std::move(settings)
                         : std::make_unique<QSettings>(QSettings::NativeFormat,
                                                       QSettings::UserScope, "orlind", "window")) {}

std::optional<QRect> WindowFrameStore::load() const {
  const QRect r = _settings->value(kFrameKey).toRect();
  if (!r.isValid() || r.width() <= 0 || r.height() <= 0) return std::nullopt;
  return r;
}

bool WindowFrameStore::loadMaximized() const { return _settings->value(kMaximizedKey).toBool(); }

void WindowFrameStore::save(const QRect& frame, bool maximized) {
  if (frame.isValid()) _settings->setValue(kFrameKey, frame);
  _settings->setValue(kMaximizedKey, maximized);
  _settings->sync();
}

std::optional<QRect> fitFrameOnScreens(const QRect& frame, const QList<QRect>& screens) {
  if (screens.isEmpty()) return std::nullopt;
  const QRect* best = &screens.front();
  qint64 bestArea = -1;
  for (const QRect& s : screens) {
    const QRect overlap = s.intersected(frame);
    const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
    if (area > bestArea) {
      bestArea = area;
      best = &s;
    }
  }
  QRect r = frame;
  r.setWidth(std::min(r.width(), best->width()));
  r.setHeight(std::min(r.height(), best->height()));
  r.moveLeft(std::clamp(r.left(), best->left(), best->right() - r.width() + 1));
  r.moveTop(std::clamp(r.top(), best->top(), best->bottom() - r.height() + 1));
  return r;
}

QString windowTitleFor(const QString& profile) {
  return profile.isEmpty() ? QStringLiteral("Orlind") : QStringLiteral("Orlind \u2013 ") + profile;
}

MainWindow::MainWindow(std::unique_ptr<QSettings> frameSettings, const QString& profile)
    : _frames(std::move(frameSettings)) {
  // The window lays its text out again after the font database changes, at its next frame. The
  // app's own fonts are added as it starts, before its first text is made: nothing to lay out
  // again then, where doing so at the first frame would lay every text of the first screen out
  // twice. Once the window has shown, a change is passed on.
  QObject::disconnect(qGuiApp, SIGNAL(fontDatabaseChanged()), this, nullptr);
  connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this, [this] {
    if (_shown) QMetaObject::invokeMethod(this, "handleFontDatabaseChanged");
  });
  setTitle(windowTitleFor(profile));
  setMinimumSize(kMinimumSize);
  resize(kDefaultSize);
  if (auto saved = _frames.load()) {
    QList<QRect> screens;
    for (QScreen* s : QGuiApplication::screens()) screens << s->availableGeometry();
    if (auto fitted = fitFrameOnScreens(*saved, screens)) setGeometry(*fitted);
  }
}

MainWindow::~MainWindow() = default;

void MainWindow::showRestored() {
  if (_frames.loadMaximized()) {
    showMaximized();
  } else {
    show();
  }
}

void MainWindow::saveFrame() {
  const bool maximized = windowStates().testFlag(Qt::WindowMaximized);
  // A maximised window keeps the frame it had before, so un-maximising next
  // run returns to it.
  if (maximized) {
    _frames.save(QRect(), true);
  } else {
    _frames.save(geometry(), false);
  }
}

bool MainWindow::event(QEvent* event) {
  // The desktop's quit keys (Ctrl+Q here) close the window, which ends the program as the
  // window's own close button does; no screen of the app takes them for itself.
  if (event->type() == QEvent::KeyPress && isQuitKey(*static_cast<QKeyEvent*>(event))) {
    close();
    return true;
  }
  if (event->type() == QEvent::Close) saveFrame();
  if (event->type() == QEvent::Show) _shown = true;
  return QQuickView::event(event);
}

}  // namespace orlind::host
