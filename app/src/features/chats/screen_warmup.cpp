#include "features/chats/screen_warmup.h"

#include <QQmlEngine>

#include "shell/screen_spares.h"
#include "shell/window_input.h"

namespace orlind::app {

void ScreenWarmup::setUrl(const QUrl& url) {
  if (_url == url) return;
  _url = url;
  emit urlChanged();
  arm();
}

void ScreenWarmup::setWindow(QQuickWindow* window) {
  if (_window == window) return;
  _window = window;
  // Its spare waits for someone to come to the window: from now on that is noted.
  WindowInput::watch(window);
  emit windowChanged();
  arm();
}

void ScreenWarmup::setSpare(bool spare) {
  if (_spare == spare) return;
  _spare = spare;
  emit spareChanged();
  offerSpare();
}

void ScreenWarmup::arm() {
  disconnect(_frame);
  if (_component || !_window || !_url.isValid()) return;
  // The swap may be signalled on the render thread: loading starts on this object's own.
  _frame = connect(_window, &QQuickWindow::frameSwapped, this, &ScreenWarmup::load,
                   Qt::QueuedConnection);
}

void ScreenWarmup::load() {
  disconnect(_frame);
  QQmlEngine* engine = qmlEngine(this);
  if (_component || !engine || !_url.isValid()) return;
  _component = new QQmlComponent(engine, _url, QQmlComponent::Asynchronous, this);
  emit componentChanged();
  offerSpare();
}

void ScreenWarmup::offerSpare() {
  QQmlEngine* engine = qmlEngine(this);
  if (!_spare || !_component || !_window || !engine) return;
  // The spares wait for the component's compilation themselves.
  ScreenSpares::of(*engine).offer(_component, _window, this);
}

}  // namespace orlind::app
