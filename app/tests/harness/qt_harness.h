#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

namespace orlind::testing {

// Drives QML in an offscreen window: load a component or the whole window,
// find items by objectName, click and type, wait for a condition with a bound,
// and save a PNG under the build folder's test-output/.
class QmlHarness {
 public:
  QmlHarness();
  ~QmlHarness();

  // Loads QML source text (imports included) or a file/resource URL as the
  // window's root. False (and `error()`) when the component does not load.
  // `initial` sets properties the root declares before its bindings first run.
  bool loadText(const QByteArray& qml, const QVariantMap& initial = {});
  bool loadUrl(const QUrl& url);
  // Uses an existing view (the app's main window) instead of the harness's own.
  void attach(QQuickView* view);

  QQuickView* window() const { return _view; }
  QQuickItem* root() const;
  QString error() const { return _error; }

  QQuickItem* find(const QString& objectName) const;
  void click(QQuickItem* item);
  void typeText(const QString& text);
  void pressKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);

  // Processes events until `done` holds or `bound` passes; true when it held. The bound only
  // ends a wait for what never comes: a whole suite run at twice the cores, with the
  // sanitizers, can keep a window from its first frame for longer than five seconds.
  static bool waitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(20));
  // Waits until a screen reader finds a shown element of that name in the window, of the role
  // `role` (a QAccessible::Role) when one is given. The caller turns accessibility on.
  bool spoken(const QString& name, int role = -1) const;
  // Where a screen reader is told the item stands, in the window's coordinates; empty without
  // an accessible of its own. The caller turns accessibility on.
  QRectF accessibleBox(QQuickItem* item) const;

  // Waits until the window's root (objectName "app-root") stands at the end of a switch to the
  // dark or light theme: its colour the same twice running, and dark or light. The bound is
  // long: on a busy machine the first load of the whole window alone can take seconds.
  bool waitForTheme(bool dark, std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
  // Draws a frame once the colours settle and saves <build>/test-output/<name>.png; the path.
  QString savePng(const QString& name);
  // The same, then checks the picture: not blank, each item of `mustShow` (by objectName) seen
  // in it, a "..._dark" one not mostly light. The picture stays in `lastImage()`.
  ::testing::AssertionResult saveCheckedPng(const QString& name, const QStringList& mustShow = {});
  const QImage& lastImage() const { return _last; }

 private:
  std::unique_ptr<QQuickView> _own;
  QQuickView* _view = nullptr;
  QString _error;
  QImage _last;
};

// The folder for test artefacts (PNG screenshots, temporary logs).
QString testOutputDir();

// Holds the logged messages that contain `text` while it lives, and passes every message on.
// Watchers nest: one made while another lives sees the same messages.
class LoggedLines {
 public:
  explicit LoggedLines(QString text);
  ~LoggedLines();
  LoggedLines(const LoggedLines&) = delete;
  LoggedLines& operator=(const LoggedLines&) = delete;
  const QStringList& lines() const { return _lines; }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
  QString _text;
  LoggedLines* _outer = nullptr;
  QStringList _lines;
  QtMessageHandler _previous = nullptr;
};

}  // namespace orlind::testing
