#include "design/keyboard_focus.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <utility>

namespace orlind::app {

namespace {

bool isReturn(const QKeyEvent* key) {
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

// The item that has the window's focus, which sees a key first; its parents see it after.
bool focusedButton(const QQuickItem* item) {
  return item->window() && item->window()->activeFocusItem() == item && item->isEnabled() &&
         item->inherits("QQuickAbstractButton");
}

}  // namespace

KeyboardFocus::KeyboardFocus(QObject* parent) : QObject(parent) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void KeyboardFocus::setShown(bool shown) {
  if (_shown == shown) return;
  _shown = shown;
  emit shownChanged();
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      if (event->type() == QEvent::KeyPress) setShown(true);
      auto* item = qobject_cast<QQuickItem*>(watched);
      if (item && isReturn(static_cast<QKeyEvent*>(event))) return pressButton(item, event);
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      setShown(false);
      break;
    default:
      break;
  }
  return false;
}

bool KeyboardFocus::pressButton(QQuickItem* item, QEvent* event) {
  auto* key = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::KeyRelease) {
    if (key->isAutoRepeat() || !_pressed) return _pressed && key->isAutoRepeat();
    QPointer<QQuickItem> button = std::exchange(_pressed, nullptr);
    QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button.data(), &space);
    return true;
  }
  if (!focusedButton(item)) return false;
  // Held down, the key presses once: a repeat would open a chat twice.
  if (key->isAutoRepeat()) return true;
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  space.setAccepted(false);
  QCoreApplication::sendEvent(item, &space);
  if (!space.isAccepted()) return false;
  _pressed = item;
  return true;
}

}  // namespace orlind::app
