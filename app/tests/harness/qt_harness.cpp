#include "harness/qt_harness.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <QVariantAnimation>

#include "app_state.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "harness/image_checks.h"

namespace orlind::testing {

QString testOutputDir() {
  // Pictures drawn on an X display go beside the offscreen ones, not over them.
  const QString dir = QStringLiteral(ORLIND_TEST_OUTPUT_DIR) +
                      (QGuiApplication::platformName() == "xcb" ? "/xcb" : "");
  QDir().mkpath(dir);
  return dir;
}

QmlHarness::QmlHarness() : _own(std::make_unique<QQuickView>()), _view(_own.get()) {
  _view->setResizeMode(QQuickView::SizeRootObjectToView);
  _view->resize(800, 600);
  app::openAppModules(*_view->engine());
}

QmlHarness::~QmlHarness() = default;

void QmlHarness::attach(QQuickView* view) {
  _own.reset();
  _view = view;
}

bool QmlHarness::loadText(const QByteArray& qml, const QVariantMap& initial) {
  QQmlComponent component(_view->engine());
  component.setData(qml, QUrl("qrc:/harness/Inline.qml"));
  if (component.isError()) {
    _error = component.errorString();
    return false;
  }
  QObject* object = component.createWithInitialProperties(initial, _view->rootContext());
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) {
    delete object;
    _error = "root is not an Item";
    return false;
  }
  _view->setContent(QUrl(), nullptr, item);
  _view->show();
  return QTest::qWaitForWindowExposed(_view);
}

bool QmlHarness::loadUrl(const QUrl& url) {
  _view->setSource(url);
  if (_view->status() != QQuickView::Ready) {
    QStringList messages;
    for (const auto& e : _view->errors()) messages << e.toString();
    _error = messages.join('\n');
    return false;
  }
  _view->show();
  return QTest::qWaitForWindowExposed(_view);
}

QQuickItem* QmlHarness::root() const {
  return _view->rootObject();
}

namespace {
// Items made by Loaders and Repeaters hang in the visual tree, not always
// in the object tree, so both are searched.
// A visible match wins over a hidden one of the same name.
QQuickItem* findIn(QQuickItem* item, const QString& name, bool visibleOnly) {
  if (!item) return nullptr;
  if (visibleOnly && !item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* hit = findIn(child, name, visibleOnly)) return hit;
  }
  return nullptr;
}
}  // namespace

QQuickItem* QmlHarness::find(const QString& objectName) const {
  QQuickItem* r = root();
  if (!r) return nullptr;
  if (QQuickItem* hit = findIn(r, objectName, true)) return hit;
  if (QQuickItem* hit = findIn(r, objectName, false)) return hit;
  // Open popups, sheets and dialogs hang in the window's overlay, beside the root.
  if (QQuickItem* hit = findIn(_view->contentItem(), objectName, true)) return hit;
  return r->findChild<QQuickItem*>(objectName);
}

void QmlHarness::click(QQuickItem* item) {
  if (!item) return;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(_view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void QmlHarness::typeText(const QString& text) {
  // One press and release per character, carrying the text, so any script types.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(_view, &press);
    QCoreApplication::sendEvent(_view, &release);
  }
}

void QmlHarness::pressKey(Qt::Key key, Qt::KeyboardModifiers mods) {
  QTest::keyClick(_view, key, mods);
}

bool QmlHarness::waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  QDeadlineTimer deadline(bound);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

QRectF QmlHarness::accessibleBox(QQuickItem* item) const {
  QAccessibleInterface* at = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  if (!at || !at->isValid()) return {};
  return QRectF(at->rect().translated(-_view->mapToGlobal(QPoint(0, 0))));
}

bool QmlHarness::spoken(const QString& name, int role) const {
  std::function<bool(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
    if ((role < 0 || at->role() == role) && at->text(QAccessible::Name) == name && !at->state().invisible)
      return true;
    for (int i = 0; i < at->childCount(); ++i)
      if (QAccessibleInterface* child = at->child(i); child && child->isValid() && walk(child)) return true;
    return false;
  };
  return waitFor([&] {
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(_view);
    return top && walk(top);
  });
}

bool QmlHarness::waitForTheme(bool dark, std::chrono::milliseconds bound) const {
  QColor last;
  return waitFor(
      [&] {
        QQuickItem* r = find(QStringLiteral("app-root"));
        const QColor c = r ? r->property("color").value<QColor>() : QColor();
        const bool settled = c.isValid() && c == last && (dark ? c.lightness() < 80 : c.lightness() > 180);
        last = c;
        return settled;
      },
      bound);
}

QString QmlHarness::savePng(const QString& name) {
  if (!_view->isExposed()) {
    _view->show();
    (void)QTest::qWaitForWindowExposed(_view);
  }
  QCoreApplication::processEvents();
  // A change of the theme blends its colours for a while, and a picture taken before the
  // window drew the end of it shows the old ones.
  if (app::OrlindTheme* theme = app::designThemeOf(*_view->engine())) {
    if (auto* blend = theme->findChild<QVariantAnimation*>())  // its one animation
      (void)waitFor([&] { return blend->state() != QAbstractAnimation::Running; });
    // A component of the harness's own window stands on the theme's surface, as it does in
    // the app, not on the window's white.
    if (_own) _view->setColor(theme->scheme()->property("surface").value<QColor>());
  }
  bool drawn = false;
  const auto swapped = QObject::connect(_view, &QQuickWindow::frameSwapped, [&] { drawn = true; });
  _view->update();
  const bool framed = waitFor([&] { return drawn; });
  QObject::disconnect(swapped);
  if (!framed) return {};
  _last = _view->grabWindow();
  const QString path = testOutputDir() + "/" + name + ".png";
  if (_last.isNull() || !_last.save(path, "PNG")) return {};
  return path;
}

namespace {
// A picture of the dark theme is no more than half light (a luminance above one half): a light
// one was taken before the theme's change reached the window.
::testing::AssertionResult looksDark(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  qint64 light = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x)
      if (299 * qRed(line[x]) + 587 * qGreen(line[x]) + 114 * qBlue(line[x]) > 1000 * 128) ++light;
  }
  const double share = double(light) / double(qint64(rgb.width()) * rgb.height());
  if (share > 0.5) {
    return ::testing::AssertionFailure() << "a dark picture that is mostly light: "
                                         << QString::number(share * 100, 'f', 1).toStdString()
                                         << "% of it is light";
  }
  return ::testing::AssertionSuccess();
}
}  // namespace

::testing::AssertionResult QmlHarness::saveCheckedPng(const QString& name,
                                                      const QStringList& mustShow) {
  const QString path = savePng(name);
  if (path.isEmpty())
    return ::testing::AssertionFailure() << name.toStdString() << ".png not saved";
  if (auto blank = isNotBlank(_last); !blank) return blank << " (" << path.toStdString() << ")";
  if (name.endsWith("_dark")) {
    if (auto dark = looksDark(_last); !dark) return dark << " (" << path.toStdString() << ")";
  }
  for (const QString& objectName : mustShow) {
    QQuickItem* item = find(objectName);
    if (!item) {
      return ::testing::AssertionFailure()
             << "no item '" << objectName.toStdString() << "' in " << path.toStdString();
    }
    if (auto shown = showsItem(_last, item); !shown)
      return shown << " (" << path.toStdString() << ")";
  }
  return ::testing::AssertionSuccess() << path.toStdString();
}

namespace {
// The innermost watcher; each holds the one it was made inside.
LoggedLines* watching = nullptr;
}  // namespace

LoggedLines::LoggedLines(QString text) : _text(std::move(text)), _outer(watching) {
  watching = this;
  _previous = qInstallMessageHandler(&LoggedLines::handle);
}

LoggedLines::~LoggedLines() {
  qInstallMessageHandler(_previous);
  watching = _outer;
}

void LoggedLines::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  LoggedLines* outermost = watching;
  for (LoggedLines* w = watching; w; w = w->_outer) {
    if (message.contains(w->_text)) w->_lines << message;
    outermost = w;
  }
  if (outermost && outermost->_previous) outermost->_previous(type, context, message);
}

}  // namespace orlind::testing
