#pragma once

// Draws the crop view: the whole picture placed so that the crop square
// fills the window square, the rest dimmed with the window cut out as a
// rounded square, and the window's outline. It repaints only when the
// picture, the square, the window or a colour changed.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include "features/profile/avatar_crop_page.h"

namespace orlind::app {

// Where the picture goes in the view for a crop square and a window square.
QRectF avatarCropImageTarget(QSizeF image, const QRectF& crop, const QRectF& window);

class AvatarCropView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(orlind::app::AvatarCropController* controller READ controller WRITE setController
                 NOTIFY controllerChanged)
  Q_PROPERTY(QRectF viewportRect READ viewportRect WRITE setViewportRect NOTIFY viewportRectChanged)
  Q_PROPERTY(QColor dimColor READ dimColor WRITE setDimColor NOTIFY dimColorChanged)
  Q_PROPERTY(QColor outlineColor READ outlineColor WRITE setOutlineColor NOTIFY outlineColorChanged)

 public:
  explicit AvatarCropView(QQuickItem* parent = nullptr);

  AvatarCropController* controller() const { return _controller; }
  void setController(AvatarCropController* c);
  QRectF viewportRect() const { return _window; }
  void setViewportRect(const QRectF& w);
  QColor dimColor() const { return _dim; }
  void setDimColor(const QColor& c);
  QColor outlineColor() const { return _outline; }
  void setOutlineColor(const QColor& c);

  void paint(QPainter* painter) override;

 signals:
  void controllerChanged();
  void viewportRectChanged();
  void dimColorChanged();
  void outlineColorChanged();

 private:
  void follow();

  QPointer<AvatarCropController> _controller;
  QRectF _window;
  QColor _dim{0, 0, 0, 166};
  QColor _outline{255, 255, 255, 230};
  // What the last paint drew, to skip repaints that would change nothing.
  qint64 _paintedImage = 0;
  QRectF _paintedCrop;
  QMetaObject::Connection _imageFeed, _cropFeed;
};

}  // namespace orlind::app
