#pragma once

// How the person moves through the window right now, and what Return does to a focused
// button. `shown` is true from a key press until the next press of a pointer: controls
// draw their focus mark only then, so a click leaves no ring behind while Tab shows where
// the focus went. Return and Enter on a focused button press it, as Space does: the
// templates' buttons take Space alone.
//
// One instance per engine (a QML singleton); each watches the whole application's input
// through an event filter it removes when it goes.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

class QQuickItem;

namespace orlind::app {

class KeyboardFocus : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
 public:
  explicit KeyboardFocus(QObject* parent = nullptr);

  bool shown() const { return _shown; }

 signals:
  void shownChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setShown(bool shown);
  // Return or Enter on the focused button: the same key as Space, pressed and released.
  bool pressButton(QQuickItem* item, QEvent* event);

  bool _shown = false;
  // The button whose Return press went out as Space, until its release follows.
  QPointer<QQuickItem> _pressed;
};

}  // namespace orlind::app
