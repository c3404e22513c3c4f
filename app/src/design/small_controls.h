#pragma once

#include <QFont>
#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>

namespace orlind::app {

// A segment label on two lines: the space (U+0020) nearest the middle, the
// earlier on a tie, becomes a line break. Without a space: unchanged.
QString segmentLabelTwoLines(const QString& text);

// Factor by which a label's text scale is multiplied so that its widest word
// fits `maxWidth` (1 when it fits, never below 0.5 of the scale). `scale` is
// the text scale in force; `maxWidth` infinite or the text empty: unchanged.
double wholeWordsScale(const QString& text, const QFont& font, double maxWidth, double scale = 1.0);

// Turns raw pointer events into double taps without taking part in gesture
// arbitration. Times in milliseconds, positions in logical pixels.
class DoubleTapDetector {
 public:
  static constexpr int64_t kMaxPressMs = 260;
  static constexpr double kMaxMove = 24;
  static constexpr int64_t kMaxGapMs = 320;

  void down(int64_t timeMs, QPointF pos);
  void cancel();
  // True when this release completes a double tap.
  bool up(int64_t timeMs, QPointF pos);

 private:
  struct Mark {
    int64_t timeMs;
    QPointF pos;
  };
  std::optional<Mark> _press;
  std::optional<Mark> _lastTap;
};

// Watches its children's mouse and touch events and reports double taps;
// the children still get every event.
class DoubleTapLike : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
 public:
  explicit DoubleTapLike(QQuickItem* parent = nullptr);

 signals:
  // Scene position of the second release.
  void doubleTapped(QPointF scenePos);

 protected:
  bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;

 private:
  void observe(QEvent* event);
  DoubleTapDetector _detector;
};

}  // namespace orlind::app
