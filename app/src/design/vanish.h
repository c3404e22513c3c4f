#pragma once

// The vanish dust: a message that goes away crumbles into small square motes
// that drift up and to the right with a few sparkles, drawn in the window's
// top layer while the caller removes the message itself.

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QObject>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSvgRenderer>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace orlind::app {

inline constexpr int kVanishDurationMs = 800;
inline constexpr int kVanishFallbackDurationMs = 200;

// The sparkle drawings, in the order a spark picks them.
const QStringList& vanishSparkAssets();

struct VanishMote {
  QRectF source;   // the cell in image pixels
  QPointF center;  // the cell's centre, logical pixels from the rect's corner
  double delay = 0;
  QPointF drift;
  double phase = 0;
  double wobbleRate = 0;
  double wobble = 0;
  double spin = 0;
};

struct VanishSpark {
  QString asset;
  QPointF at;
  double size = 0;
  double delay = 0;
  QPointF drift;
};

// Where one mote is at time t (0..1): its centre in overlay coordinates, its
// rotation in radians, its scale from image pixels and its alpha (0..255).
struct MoteFrame {
  QPointF center;
  double angle = 0;
  double scale = 0;
  int alpha = 0;
};
struct SparkFrame {
  QPointF center;
  double scale = 0;
  double opacity = 0;
};

// A source of uniform reals in [0, 1) and small integers; unseeded in the app.
class VanishRandom {
 public:
  VanishRandom();
  explicit VanishRandom(std::uint32_t seed) : _g(seed) {}
  double real();
  int below(int n);

 private:
  std::mt19937 _g;
};

// The side of a cell: at least 4 logical pixels, about 1500 cells in all.
int vanishCellSide(double w, double h);
std::vector<VanishMote> makeVanishMotes(double w, double h, double pixelRatio, VanishRandom& rnd);
std::vector<VanishSpark> makeVanishSparks(double w, double h, VanishRandom& rnd);
MoteFrame moteFrame(const VanishMote& m, double t, const QRectF& rect, double pixelRatio);
SparkFrame sparkFrame(const VanishSpark& s, double t, const QRectF& rect);

// The dust of one captured view, in the window's content item. It ignores
// pointer input and deletes itself when its run ends.
class VanishDust : public QQuickPaintedItem {
  Q_OBJECT
  // Where the run is, 0..1; the animation drives it.
  Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
 public:
  VanishDust(QImage image, QRectF rect, double pixelRatio, QQuickItem* parent);
  double progress() const { return _t; }
  void setProgress(double t);
  // Stops the run where it is (for a look at one frame).
  Q_INVOKABLE void hold();
  int moteCount() const { return static_cast<int>(_motes.size()); }
  int sparkCount() const { return static_cast<int>(_sparks.size()); }
  void paint(QPainter* painter) override;

 signals:
  void progressChanged();

 private:
  QImage _image;
  QPixmap _pixmap;  // the picture as the batched draw takes it
  std::vector<QPainter::PixmapFragment> _fragments;  // reused from frame to frame
  QRectF _rect;
  double _pixelRatio;
  double _t = 0;
  std::vector<VanishMote> _motes;
  std::vector<VanishSpark> _sparks;
  QVariantAnimation _run;
};

// Starts the dust of `boundary` (a VanishBoundary); false, with nothing shown,
// when it cannot play: not on screen, in a page that is not the top one, not
// laid out, wholly outside the window, or the capture failed.
bool playVanish(QQuickItem* boundary);

// `Vanish.play(boundary)` for QML.
class VanishTools : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Vanish)
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE bool play(QQuickItem* boundary) const { return playVanish(boundary); }
  Q_INVOKABLE int durationMs() const { return kVanishDurationMs; }
  Q_INVOKABLE int fallbackDurationMs() const { return kVanishFallbackDurationMs; }
};

}  // namespace orlind::app
