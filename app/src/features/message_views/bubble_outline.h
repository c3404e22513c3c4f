#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickItem>
#include <QRectF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "design/row_name.h"
#include "design/theme_look.h"

class QPainter;
class QSGNode;
class QVariantAnimation;

namespace orlind::app {

// The outline of a chat bubble: a rounded body with a tail at the bottom
// corner on the sender's side, corners tightened where a run of one sender's
// messages joins.
struct BubbleShape {
  bool outgoing = false;
  bool tail = true;
  bool joinsPrevious = false;
  bool joinsNext = false;
  bool operator==(const BubbleShape&) const = default;
};

inline constexpr double kBubbleTailWidth = 6;
// Room the painted outline leaves inside its item on every side, so the antialiased rim,
// the tail's tip and the side's stroke are never cut by the item's edge.
inline constexpr double kBubbleOutlineMargin = 1;
// The shadow lies this far below the body.
inline constexpr double kBubbleShadowOffset = 1;

// The radii the outline uses inside `rect`: tail-side top, tail-side bottom
// (only without tail) and the other side's corners.
struct BubbleRadii {
  double tailTop, tailBottom, other;
};
BubbleRadii bubbleRadii(const QRectF& rect, const BubbleShape& shape);
QPainterPath bubbleOutlinePath(const QRectF& rect, const BubbleShape& shape);

// The rectangle the outline fills inside an item of `size` whose side is `sideWidth` wide:
// the body, tail and stroke stay within the item, the shadow just below the body.
QRectF bubbleOutlineBox(const QSizeF& size, double sideWidth);

// The node that shows what `paint` paints in `item`'s coordinates: a picture of the item's
// size at its window's scale, drawn pixel for pixel (`old` given the new picture); none where
// the item has no window or no size.
QSGNode* paintedImageNode(QQuickItem* item, QSGNode* old, const std::function<void(QPainter*)>& paint);

// Paints the outline filled (a flat colour, or the outgoing gradient from the
// top-left to the bottom-right corner), with a soft shadow and an optional side, into a
// picture the scene graph shows.
// Mirrored (right-to-left layouts), the tail and gradient change sides. With `fillMotion`, a
// new fill eases in from the one shown (a highlight, a message that failed); `fill` reads the
// new colour at once.
//
// Given a message's `row` (a list delegate's model object, followed through its change
// signals, or a plain map), the outline sets its shape and colours from it and the theme of
// its engine itself, where a bubble would bind each: the side from "outgoing", the tail and the
// joined corners from "firstOfRun" and "lastOfRun" (a row without them stands alone with its
// tail), an own message's gradient unless it "failed" (then the error container's fill), and a
// "highlighted" message tinted. It is then named "bubble-<messageId>".
class BubbleOutline : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant row READ row WRITE setRow NOTIFY rowChanged)
  Q_PROPERTY(bool outgoing MEMBER _outgoing WRITE setOutgoing NOTIFY outgoingChanged)
  Q_PROPERTY(bool mirrored MEMBER _mirrored WRITE setMirrored NOTIFY mirroredChanged)
  Q_PROPERTY(bool tail MEMBER _tail WRITE setTail NOTIFY tailChanged)
  Q_PROPERTY(bool joinsPrevious MEMBER _joinsPrevious WRITE setJoinsPrevious NOTIFY joinsPreviousChanged)
  Q_PROPERTY(bool joinsNext MEMBER _joinsNext WRITE setJoinsNext NOTIFY joinsNextChanged)
  Q_PROPERTY(QColor fill MEMBER _fill WRITE setFill NOTIFY fillChanged)
  Q_PROPERTY(QColor gradientStart MEMBER _gradientStart WRITE setGradientStart NOTIFY gradientStartChanged)
  Q_PROPERTY(QColor gradientEnd MEMBER _gradientEnd WRITE setGradientEnd NOTIFY gradientEndChanged)
  Q_PROPERTY(bool gradient MEMBER _gradient WRITE setGradient NOTIFY gradientChanged)
  Q_PROPERTY(QColor sideColor MEMBER _sideColor WRITE setSideColor NOTIFY sideColorChanged)
  Q_PROPERTY(qreal sideWidth MEMBER _sideWidth WRITE setSideWidth NOTIFY sideWidthChanged)
  Q_PROPERTY(qreal shadowAlpha MEMBER _shadowAlpha WRITE setShadowAlpha NOTIFY shadowAlphaChanged)
  Q_PROPERTY(bool fillMotion MEMBER _fillMotion WRITE setFillMotion NOTIFY fillMotionChanged)
 public:
  static constexpr int kFillEaseMs = 220;
  explicit BubbleOutline(QQuickItem* parent = nullptr);
  // What the picture holds, painted in the item's coordinates.
  void paint(QPainter* painter);

  void setOutgoing(bool v) { set(_outgoing, v, &BubbleOutline::outgoingChanged); }
  void setMirrored(bool v) { set(_mirrored, v, &BubbleOutline::mirroredChanged); }
  void setTail(bool v) { set(_tail, v, &BubbleOutline::tailChanged); }
  void setJoinsPrevious(bool v) { set(_joinsPrevious, v, &BubbleOutline::joinsPreviousChanged); }
  void setJoinsNext(bool v) { set(_joinsNext, v, &BubbleOutline::joinsNextChanged); }
  void setFill(const QColor& v);
  void setGradientStart(const QColor& v) { set(_gradientStart, v, &BubbleOutline::gradientStartChanged); }
  void setGradientEnd(const QColor& v) { set(_gradientEnd, v, &BubbleOutline::gradientEndChanged); }
  void setGradient(bool v) { set(_gradient, v, &BubbleOutline::gradientChanged); }
  void setSideColor(const QColor& v) { set(_sideColor, v, &BubbleOutline::sideColorChanged); }
  void setSideWidth(qreal v) { set(_sideWidth, v, &BubbleOutline::sideWidthChanged); }
  void setShadowAlpha(qreal v) { set(_shadowAlpha, v, &BubbleOutline::shadowAlphaChanged); }
  void setFillMotion(bool v) { set(_fillMotion, v, &BubbleOutline::fillMotionChanged); }
  // The fill painted now: `fill`, or the colour on the way to it.
  QColor shownFill() const;

  QVariant row() const { return _fields.row(); }
  void setRow(const QVariant& row);

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void componentComplete() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 signals:
  void outgoingChanged();
  void mirroredChanged();
  void tailChanged();
  void joinsPreviousChanged();
  void joinsNextChanged();
  void fillChanged();
  void gradientStartChanged();
  void gradientEndChanged();
  void gradientChanged();
  void sideColorChanged();
  void sideWidthChanged();
  void shadowAlphaChanged();
  void fillMotionChanged();
  void rowChanged();

 private slots:
  // Sets the shape and colours from the message and the theme.
  void follow();

 private:
  template <class T>
  void set(T& field, const T& v, void (BubbleOutline::*changed)()) {
    if (field == v) return;
    field = v;
    emit(this->*changed)();
    update();
  }
  bool _outgoing = false, _mirrored = false, _tail = true, _joinsPrevious = false,
       _joinsNext = false;
  QColor _fill = Qt::white, _gradientStart, _gradientEnd, _sideColor = Qt::transparent;
  bool _gradient = false, _fillMotion = false;
  // Made at the first fill that eases in.
  QVariantAnimation* _fillEase = nullptr;
  qreal _sideWidth = 0;
  qreal _shadowAlpha = 0.12;
  RowFields _fields{"messageId", "outgoing", "failed", "highlighted", "firstOfRun", "lastOfRun"};
  ThemeLook _theme;
};

}  // namespace orlind::app
