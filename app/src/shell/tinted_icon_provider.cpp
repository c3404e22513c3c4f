/*
 * Renders an SVG from the Qt resources into an image and recolours it as the id's query asks. An
 * unsuitable name or an unreadable SVG gives a transparent image of the target size, and a missing
 * or malformed colour leaves the drawing's own colours.
 */
#include "shell/tinted_icon_provider.h"

#include <QColor>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace orlind::app {

QImage TintedIconProvider::requestImage(const QString& id, QSize* size,
                                        const QSize& requestedSize) {
  const QString name = id.section('?', 0, 0);
  const QUrlQuery query(id.section('?', 1));
  // Only plain names reach the resource path.
  static const QRegularExpression safe("^[a-z0-9_]+(/[a-z0-9_]+)*$");
  // A request without a positive width and height gets 48 by 48.
  const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize
                                                                           : QSize(48, 48);
  QImage image(target, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (size) *size = target;
  if (!safe.match(name).hasMatch()) return image;
  const QString path =
      name.contains('/') ? ":/qml/" + name + ".svg" : ":/qml/shell/icons/" + name + ".svg";
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return image;
  QPainter p(&image);
  renderer.render(&p);
  static const QRegularExpression hex("^([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$");
  const QString colourText = query.queryItemValue("color", QUrl::FullyDecoded);
  const QColor colour = hex.match(colourText).hasMatch() ? QColor("#" + colourText) : QColor();
  if (colour.isValid()) {
    // SourceIn keeps the drawing's alpha and replaces its colour: "80ff0000" gives red at about
    // half the opacity of each drawn pixel.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), colour);
  }
  return image;
}

}  // namespace orlind::app
