#include "design/vanish.h"

#include <QPainter>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

namespace orlind::app {

namespace {

double easeOutCubic(double p) {
  const double q = 1 - p;
  return 1 - q * q * q;
}

// One renderer per sparkle drawing, made on first use; a missing drawing
// leaves its sparks out.
QSvgRenderer* sparkRenderer(const QString& asset) {
  static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
  auto it = renderers.find(asset);
  if (it == renderers.end()) {
    auto r = std::make_unique<QSvgRenderer>(asset);
    it = renderers.emplace(asset, r->isValid() ? std::move(r) : nullptr).first;
  }
  return it->second.get();
}

}  // namespace

const QStringList& vanishSparkAssets() {
  static const QStringList assets{
      ":/assets/art/particles/sparkle_1.svg", ":/assets/art/particles/sparkle_2.svg",
      ":/assets/art/particles/star_1.svg", ":/assets/art/particles/star_2.svg"};
  return assets;
}

VanishRandom::VanishRandom() : _g(std::random_device{}()) {}

double VanishRandom::real() { return static_cast<double>(_g() >> 8) / 16777216.0; }

int VanishRandom::below(int n) { return static_cast<int>(_g() % static_cast<std::uint32_t>(n)); }

int vanishCellSide(double w, double h) {
  return static_cast<int>(std::ceil(std::max(4.0, std::sqrt(w * h / 1500.0))));
}

std::vector<VanishMote> makeVanishMotes(double w, double h, double pixelRatio, VanishRandom& rnd) {
  const int c = vanishCellSide(w, h);
  const int n = static_cast<int>(std::ceil(w / c));
  const int m = static_cast<int>(std::ceil(h / c));
  std::vector<VanishMote> motes;
  if (n <= 0 || m <= 0) return motes;
  motes.reserve(static_cast<size_t>(n) * static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      VanishMote mote;
      const double u1 = rnd.real();
      const double r1 = rnd.real(), r2 = rnd.real();
      const double u2 = rnd.real(), u3 = rnd.real(), u4 = rnd.real(), u5 = rnd.real();
      mote.source = QRectF(j * c * pixelRatio, i * c * pixelRatio, c * pixelRatio, c * pixelRatio);
      mote.center = QPointF((j + 0.5) * c, (i + 0.5) * c);
      mote.delay = 0.45 * j / std::max(n, 1) + 0.15 * u1;
      mote.drift = QPointF(40 + 90 * r1, -(30 + 80 * r2));
      mote.phase = 2 * M_PI * u2;
      mote.wobbleRate = 4 + 6 * u3;
      mote.wobble = 3 + 7 * u4;
      mote.spin = (2 * u5 - 1) * 2.5;
      motes.push_back(mote);
    }
  }
  return motes;
}

std::vector<VanishSpark> makeVanishSparks(double w, double h, VanishRandom& rnd) {
  const int count = 3 + rnd.below(4);
  std::vector<VanishSpark> sparks;
  for (int i = 0; i < count; ++i) {
    VanishSpark s;
    s.asset = vanishSparkAssets()[rnd.below(4)];
    const double r1 = rnd.real(), r2 = rnd.real();
    s.at = QPointF((0.2 + 0.8 * r1) * w, r2 * h);
    s.size = 10 + 10 * rnd.real();
    s.delay = 0.1 + 0.45 * rnd.real();
    const double r3 = rnd.real(), r4 = rnd.real();
    s.drift = QPointF(20 + 40 * r3, -(20 + 40 * r4));
    sparks.push_back(s);
  }
  return sparks;
}

MoteFrame moteFrame(const VanishMote& m, double t, const QRectF& rect, double pixelRatio) {
  const double p = std::clamp((t - m.delay) / (1 - m.delay), 0.0, 1.0);
  const double e = easeOutCubic(p);
  MoteFrame f;
  f.angle = m.spin * p;
  f.scale = (1 - 0.8 * e) / pixelRatio;
  f.center = QPointF(rect.left() + m.center.x() + m.drift.x() * e + std::sin(m.phase + m.wobbleRate * p) * m.wobble * p,
                     rect.top() + m.center.y() + m.drift.y() * e +
                         std::cos(m.phase + 0.7 * m.wobbleRate * p) * m.wobble * p);
  f.alpha = std::clamp(static_cast<int>(std::lround((1 - p) * 255)), 0, 255);
  return f;
}

SparkFrame sparkFrame(const VanishSpark& s, double t, const QRectF& rect) {
  const double q = std::clamp((t - s.delay) / 0.4, 0.0, 1.0);
  // sin(pi) is not exactly 0 in doubles; a finished spark must be gone.
  const double sn = q >= 1 ? 0.0 : std::sin(M_PI * q);
  SparkFrame f;
  f.center = rect.topLeft() + s.at + s.drift * q;
  f.scale = 0.4 + 0.8 * sn;
  f.opacity = std::clamp(sn, 0.0, 1.0);
  return f;
}

VanishDust::VanishDust(QImage image, QRectF rect, double pixelRatio, QQuickItem* parent)
    : QQuickPaintedItem(parent), _image(std::move(image)), _rect(rect), _pixelRatio(pixelRatio) {
  setObjectName(QStringLiteral("vanish-dust"));
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  setEnabled(false);  // taps go to what lies beneath
  setZ(1e6);
  if (parent) {
    setSize(parent->size());
  }
  VanishRandom rnd;
  _motes = makeVanishMotes(rect.width(), rect.height(), pixelRatio, rnd);
  // The cells of the last column and row may reach past the picture: the batched draw
  // reads every cell whole, so the picture is padded with transparent pixels to them.
  QRectF cells;
  for (const VanishMote& m : _motes) cells |= m.source;
  const QSize padded(std::max(_image.width(), static_cast<int>(std::ceil(cells.right()))),
                     std::max(_image.height(), static_cast<int>(std::ceil(cells.bottom()))));
  if (padded == _image.size()) {
    _pixmap = QPixmap::fromImage(_image);
  } else {
    QImage whole(padded, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
      QPainter p(&whole);
      p.drawImage(QPoint(0, 0), _image);
    }
    _pixmap = QPixmap::fromImage(whole);
  }
  _sparks = makeVanishSparks(rect.width(), rect.height(), rnd);
  _run.setStartValue(0.0);
  _run.setEndValue(1.0);
  _run.setDuration(kVanishDurationMs);
  connect(&_run, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setProgress(v.toDouble()); });
  connect(&_run, &QVariantAnimation::finished, this, [this] {
    setVisible(false);
    deleteLater();  // the captured picture goes with it
  });
  _run.start();
}

void VanishDust::setProgress(double t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t == _t) return;
  _t = t;
  emit progressChanged();
  update();
}

void VanishDust::hold() { _run.pause(); }

void VanishDust::paint(QPainter* painter) {
  QPainter& p = *painter;
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);  // low filter quality, as motes are tiny
  // All motes in one batched draw of the picture: per mote its cell, centre, turn,
  // scale and alpha.
  _fragments.clear();
  for (const VanishMote& m : _motes) {
    const MoteFrame f = moteFrame(m, _t, _rect, _pixelRatio);
    if (f.alpha <= 0) continue;
    _fragments.push_back(QPainter::PixmapFragment::create(f.center, m.source, f.scale, f.scale,
                                                          f.angle * 180.0 / M_PI, f.alpha / 255.0));
  }
  if (!_fragments.empty())
    p.drawPixmapFragments(_fragments.data(), static_cast<int>(_fragments.size()), _pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  for (const VanishSpark& s : _sparks) {
    const SparkFrame f = sparkFrame(s, _t, _rect);
    QSvgRenderer* r = sparkRenderer(s.asset);
    if (!r || f.opacity <= 0) continue;
    const double side = s.size * f.scale;
    p.save();
    p.setOpacity(f.opacity);
    r->render(&p, QRectF(f.center.x() - side / 2, f.center.y() - side / 2, side, side));
    p.restore();
  }
}

bool playVanish(QQuickItem* boundary) {
  try {
    if (!boundary || !boundary->isVisible()) return false;  // a covered page is not visible
    QQuickWindow* window = boundary->window();
    if (!window || !window->isExposed()) return false;
    QQuickItem* overlay = window->contentItem();
    if (!overlay || overlay->width() <= 0 || overlay->height() <= 0) return false;
    // The boundary's own layer: its first child that was laid out with a size.
    QQuickItem* layer = nullptr;
    for (QQuickItem* child : boundary->childItems()) {
      if (child->isVisible() && child->width() > 0 && child->height() > 0) {
        layer = child;
        break;
      }
    }
    if (!layer) return false;
    const QRectF rect = layer->mapRectToItem(overlay, QRectF(0, 0, layer->width(), layer->height()));
    if (!rect.intersects(QRectF(0, 0, overlay->width(), overlay->height()))) return false;
    const double pixelRatio = window->effectiveDevicePixelRatio() > 0 ? window->effectiveDevicePixelRatio() : 1.0;
    // A synchronous capture of what the window shows there.
    const QImage frame = window->grabWindow();
    if (frame.isNull()) return false;
    const QRect source(static_cast<int>(std::floor(rect.left() * pixelRatio)),
                       static_cast<int>(std::floor(rect.top() * pixelRatio)),
                       static_cast<int>(std::ceil(rect.width() * pixelRatio)),
                       static_cast<int>(std::ceil(rect.height() * pixelRatio)));
    // Parts outside the window stay transparent, so their motes are not seen.
    QImage whole = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(1);  // cut in device pixels
    QImage picture(source.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
      QPainter p(&picture);
      p.drawImage(QPoint(0, 0), whole, source);
    }
    new VanishDust(std::move(picture), rect, pixelRatio, overlay);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace orlind::app
