#include "harness/qt_harness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include "app_state.h"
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

QString QmlHarness::savePng(const QString& name) {
  if (!_view->isExposed()) {
    _view->show();
    (void)QTest::qWaitForWindowExposed(_view);
  }
  QCoreApplication::processEvents();
  _last = _view->grabWindow();
  const QString path = testOutputDir() + "/" + name + ".png";
  if (_last.isNull() || !_last.save(path, "PNG")) return {};
  return path;
}

::testing::AssertionResult QmlHarness::saveCheckedPng(const QString& name,
                                                      const QStringList& mustShow) {
  const QString path = savePng(name);
  if (path.isEmpty())
    return ::testing::AssertionFailure() << name.toStdString() << ".png not saved";
  if (auto blank = isNotBlank(_last); !blank) return blank << " (" << path.toStdString() << ")";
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
LoggedLines* watching = nullptr;
}  // namespace

LoggedLines::LoggedLines(QString text) : _text(std::move(text)) {
  watching = this;
  _previous = qInstallMessageHandler(&LoggedLines::handle);
}

LoggedLines::~LoggedLines() {
  qInstallMessageHandler(_previous);
  watching = nullptr;
}

void LoggedLines::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (!watching) return;
  if (message.contains(watching->_text)) watching->_lines << message;
  if (watching->_previous) watching->_previous(type, context, message);
}

}  // namespace orlind::testing
