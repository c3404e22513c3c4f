#pragma once

// The wait for a person's first input to a window: a pointer over it, a key, a wheel or a touch.
// Work that only pays off once someone uses the window (a page made ahead for the first chat
// opened) waits for it rather than keeping a window busy that nobody is using yet. A pointer
// reaches for a row well before it clicks it, so the work still comes ahead of the click.

#include <QObject>
#include <QPointer>
#include <functional>

class QQuickWindow;

namespace orlind::app {

class WindowInput : public QObject {
 public:
  explicit WindowInput(QObject* parent = nullptr) : QObject(parent) {}

  // `then` runs once, on this object's thread, after the first input `window` gets from now on,
  // or soon when the window has had input already (it keeps that in a property of its own).
  void start(QQuickWindow* window, std::function<void()> then);
  void stop();
  bool waiting() const { return bool(_then); }

  // Whether `window` had input since it was first watched.
  static bool hadInput(const QQuickWindow* window);
  // Notes `window`'s first input from now on, for hadInput (each start does too).
  static void watch(QQuickWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fire();

  QPointer<QQuickWindow> _window;
  std::function<void()> _then;
};

}  // namespace orlind::app
