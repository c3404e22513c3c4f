#pragma once

#include <QQuickImageProvider>

namespace orlind::app {

// "image://icon/<name>?color=<rrggbb or aarrggbb>": the SVG
// ":/qml/shell/icons/<name>.svg" (or ":/qml/<path>.svg" for a path with '/')
// rendered at the requested size and filled with the colour.
class TintedIconProvider : public QQuickImageProvider {
 public:
  TintedIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace orlind::app
