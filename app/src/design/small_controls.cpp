#include "design/small_controls.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace orlind::app {

QString segmentLabelTwoLines(const QString& text) {
  const double middle = text.size() / 2.0;
  qsizetype best = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != u' ') continue;
    if (best < 0 || std::abs(i - middle) < std::abs(best - middle)) best = i;
  }
  if (best < 0) return text;
  return text.left(best) + u'\n' + text.mid(best + 1);
}

double wholeWordsScale(const QString& text, const QFont& font, double maxWidth, double scale) {
  if (text.isEmpty() || !std::isfinite(maxWidth)) return scale;
  static const QRegularExpression kSpace(QStringLiteral("\\s+"));
  QFont scaled = font;
  const double size = font.pixelSize() > 0
                          ? font.pixelSize()
                          : (font.pointSizeF() > 0 ? font.pointSizeF() / 0.75 : 14);
  scaled.setPixelSize(std::max(1, static_cast<int>(std::lround(size * scale))));
  const QFontMetricsF fm(scaled);
  double widest = 0;
  for (const QString& word : text.split(kSpace, Qt::SkipEmptyParts)) {
    widest = std::max(widest, fm.horizontalAdvance(word));
  }
  if (widest <= maxWidth) return scale;
  return std::max(0.5, scale * (maxWidth / widest) * 0.97);
}

void DoubleTapDetector::down(int64_t timeMs, QPointF pos) {
  _press = Mark{timeMs, pos};
}

void DoubleTapDetector::cancel() {
  _press.reset();
}

bool DoubleTapDetector::up(int64_t timeMs, QPointF pos) {
  if (!_press) return false;
  const Mark press = *_press;
  _press.reset();
  const QPointF moved = pos - press.pos;
  if (timeMs - press.timeMs > kMaxPressMs || std::hypot(moved.x(), moved.y()) > kMaxMove) {
    _lastTap.reset();
    return false;
  }
  if (_lastTap) {
    const QPointF d = pos - _lastTap->pos;
    if (timeMs - _lastTap->timeMs < kMaxGapMs && std::hypot(d.x(), d.y()) < kMaxMove) {
      _lastTap.reset();
      return true;
    }
  }
  _lastTap = Mark{timeMs, pos};
  return false;
}

DoubleTapLike::DoubleTapLike(QQuickItem* parent) : QQuickItem(parent) {
  setFiltersChildMouseEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
}

void DoubleTapLike::observe(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      _detector.down(static_cast<int64_t>(e->timestamp()), e->scenePosition());
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (_detector.up(static_cast<int64_t>(e->timestamp()), e->scenePosition())) {
        emit doubleTapped(e->scenePosition());
      }
      break;
    }
    case QEvent::UngrabMouse:
    case QEvent::TouchCancel:
      _detector.cancel();
      break;
    default:
      break;
  }
}

bool DoubleTapLike::childMouseEventFilter(QQuickItem*, QEvent* event) {
  observe(event);
  return false;
}

void DoubleTapLike::mousePressEvent(QMouseEvent* event) {
  observe(event);
  event->accept();
}

void DoubleTapLike::mouseReleaseEvent(QMouseEvent* event) {
  observe(event);
}

void DoubleTapLike::mouseUngrabEvent() {
  _detector.cancel();
}

}  // namespace orlind::app
