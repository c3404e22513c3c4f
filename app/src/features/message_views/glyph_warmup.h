#pragma once

// The letters a conversation's rows draw, rasterized once the window has drawn and someone uses
// it (its first input; in a window used already, once it has rested: no frame for a while),
// where the window draws with the software renderer (a machine without a GPU, a remote
// or virtual session). That renderer draws text from the font engines' glyph pictures, which
// the engines keep, so the first chat opened no longer rasterizes each letter of its fonts
// within its own first frame (some 6% of that frame's work). One font is drawn per turn of the
// event loop, into an image of its own thrown away at once; a font drawn once in the process
// is not drawn again. With a GPU renderer nothing is drawn.

#include <QtQml/qqmlregistration.h>

#include <QFont>
#include <QPointer>
#include <QQuickWindow>
#include <QVariantList>

#include "shell/window_input.h"
#include "shell/window_rest.h"

namespace orlind::app {

class GlyphWarmup : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
  // The fonts, as QML gives `font` values; anything else in the list is passed over.
  Q_PROPERTY(QVariantList fonts READ fonts WRITE setFonts NOTIFY fontsChanged)
  // How many of the fonts are drawn (or were already): the list's length once all are; 0 with a
  // GPU renderer.
  Q_PROPERTY(int warmed READ warmed NOTIFY warmedChanged)
 public:
  // In a window used already: how long it goes without a frame before the letters are drawn, and
  // how long a window that never rests (a running animation) is waited for.
  static constexpr int kIdleMs = 300;
  static constexpr int kMostIdleWaitMs = 4000;

  using QObject::QObject;

  QQuickWindow* window() const { return _window; }
  void setWindow(QQuickWindow* window);
  QVariantList fonts() const { return _fonts; }
  void setFonts(const QVariantList& fonts);
  int warmed() const { return _warmed; }

 signals:
  void windowChanged();
  void fontsChanged();
  void warmedChanged();

 private:
  void arm();
  void begin();
  void next();
  void draw(const QFont& font);

  QPointer<QQuickWindow> _window;
  QVariantList _fonts;
  QMetaObject::Connection _frame;
  WindowRest _rest{kIdleMs, kMostIdleWaitMs};
  WindowInput _input;
  bool _started = false;
  int _warmed = 0;
};

}  // namespace orlind::app
