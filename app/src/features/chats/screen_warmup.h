#pragma once

// A screen's QML compiled in the background before it is first opened. The first chat a
// person opens would otherwise wait for the type loader to read the conversation's files
// and their imports (tens of milliseconds). Loading starts after the first frame the
// window draws once `url` and `window` are set, on the engine's loader thread, and the
// component is kept, so the engine keeps the compiled type for the screen's loader.
// With `spare` set, it also offers the component for a page made ahead (ScreenSpares).

#include <QPointer>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace orlind::app {

class ScreenWarmup : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
  // Null until loading started; then ready or in error once the loader is done.
  Q_PROPERTY(QQmlComponent* component READ component NOTIFY componentChanged)
  // Also keep one instance of the screen made ahead for its next opening.
  Q_PROPERTY(bool spare READ spare WRITE setSpare NOTIFY spareChanged)
 public:
  using QObject::QObject;

  QUrl url() const { return _url; }
  void setUrl(const QUrl& url);
  QQuickWindow* window() const { return _window; }
  void setWindow(QQuickWindow* window);
  QQmlComponent* component() const { return _component; }
  bool spare() const { return _spare; }
  void setSpare(bool spare);

 signals:
  void urlChanged();
  void windowChanged();
  void componentChanged();
  void spareChanged();

 private:
  void arm();
  void load();
  void offerSpare();

  QUrl _url;
  QPointer<QQuickWindow> _window;
  QMetaObject::Connection _frame;
  QPointer<QQmlComponent> _component;
  bool _spare = false;
};

}  // namespace orlind::app
