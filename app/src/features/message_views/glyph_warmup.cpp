#include "features/message_views/glyph_warmup.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSGRendererInterface>
#include <QSet>
#include <QTimer>

namespace orlind::app {
namespace {

// The fonts drawn so far in this process, by their keys (one thread draws them all).
QSet<QString>& drawnFonts() {
  static QSet<QString> drawn;
  return drawn;
}

// Glyphs are kept per quarter pixel of horizontal position where the engine places them
// between pixels: the line is drawn at each quarter.
constexpr int kQuarters = 4;

// The characters drawn in each font: the printable ASCII range.
QString letters() {
  QString s;
  for (char16_t c = 0x21; c < 0x7f; ++c) s += QChar(c);
  return s;
}

}  // namespace

void GlyphWarmup::setWindow(QQuickWindow* window) {
  if (_window == window) return;
  _window = window;
  emit windowChanged();
  arm();
}

void GlyphWarmup::setFonts(const QVariantList& fonts) {
  if (_fonts == fonts) return;
  _fonts = fonts;
  emit fontsChanged();
  arm();
}

void GlyphWarmup::arm() {
  disconnect(_frame);
  _rest.stop();
  _input.stop();
  if (_started || !_window || _fonts.isEmpty()) return;
  // The swap may be signalled on the render thread: the wait starts on this object's own, from
  // the first frame on. Before anyone used the window no chat can open: the letters wait for its
  // first input and are drawn at once then; afterwards for the window's rest.
  _frame = connect(
      _window, &QQuickWindow::frameSwapped, this,
      [this] {
        disconnect(_frame);
        if (!WindowInput::hadInput(_window)) return _input.start(_window, [this] { begin(); });
        _rest.start(_window, [this] { begin(); });
      },
      Qt::QueuedConnection);
}

void GlyphWarmup::begin() {
  if (_started || !_window) return;
  _started = true;
  // Only the software renderer draws its glyphs from the font engines' pictures; a GPU
  // renderer makes its own from the outlines.
  const QSGRendererInterface* renderer = _window->rendererInterface();
  if (!renderer || renderer->graphicsApi() != QSGRendererInterface::Software) return;
  next();
}

void GlyphWarmup::next() {
  if (_warmed >= _fonts.size()) return;
  const QVariant& v = _fonts.at(_warmed);
  if (v.metaType() == QMetaType::fromType<QFont>()) {
    const QFont font = v.value<QFont>();
    if (!drawnFonts().contains(font.key())) {
      drawnFonts().insert(font.key());
      draw(font);
    }
  }
  ++_warmed;
  emit warmedChanged();
  QTimer::singleShot(0, this, &GlyphWarmup::next);
}

void GlyphWarmup::draw(const QFont& font) {
  const QString text = letters();
  const QFontMetricsF metrics(font);
  const QSize size(int(metrics.horizontalAdvance(text)) + 2, int(metrics.height()) + 2);
  if (size.width() > 8192 || size.height() > 1024) return;
  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  p.setFont(font);
  p.setPen(Qt::black);
  for (int q = 0; q < kQuarters; ++q)
    p.drawText(QPointF(q / double(kQuarters), metrics.ascent()), text);
}

}  // namespace orlind::app
