#include "design/avatar.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <list>
#include <map>

#include "design/orlind_colors.h"

namespace orlind::app {

namespace {

constexpr std::array<std::array<QRgb, 2>, 8> kGradients{{{0xFF5EEAD4, 0xFF0D9488},
                                                         {0xFF93C5FD, 0xFF2563EB},
                                                         {0xFFC4B5FD, 0xFF7C3AED},
                                                         {0xFFFDA4AF, 0xFFE11D48},
                                                         {0xFFFDBA74, 0xFFEA580C},
                                                         {0xFF86EFAC, 0xFF16A34A},
                                                         {0xFF67E8F9, 0xFF0891B2},
                                                         {0xFFF0ABFC, 0xFFC026D3}}};

QString firstGrapheme(const QString& word) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
  const qsizetype end = finder.toNextBoundary();
  return end > 0 ? word.left(end) : word.left(1);
}

char32_t firstCodePoint(const QString& word) {
  const QList<uint> ucs = word.left(2).toUcs4();
  return ucs.isEmpty() ? 0 : ucs.front();
}

// Notification pictures in insertion order, keyed by group flag and name.
struct PictureCache {
  static constexpr size_t kMax = 64;
  std::list<QString> order;
  std::map<QString, QByteArray> entries;

  const QByteArray* find(const QString& key) const {
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
  }
  void store(const QString& key, const QByteArray& png) {
    if (entries.count(key)) {
      entries[key] = png;  // a racing second render replaces the first
      return;
    }
    if (entries.size() >= kMax) {
      entries.erase(order.front());
      order.pop_front();
    }
    order.push_back(key);
    entries.emplace(key, png);
  }
};

PictureCache& pictureCache() {
  static PictureCache cache;
  return cache;
}

QString cacheKey(const QString& name, bool isGroup) {
  return QString::fromLatin1(isGroup ? "true" : "false") + u'|' + name;
}

// Figures drawn as shapes: a head and shoulders, doubled for a group.
void drawPerson(QPainter& p, QPointF centre, double size) {
  const double head = size * 0.36;
  p.drawEllipse(QPointF(centre.x(), centre.y() - size * 0.16), head / 2, head / 2);
  QPainterPath body;
  const QRectF shoulders(centre.x() - size * 0.32, centre.y() + size * 0.08, size * 0.64,
                         size * 0.5);
  body.addRoundedRect(shoulders, size * 0.22, size * 0.22);
  QPainterPath clip;
  clip.addRect(QRectF(shoulders.left(), shoulders.top(), shoulders.width(), size * 0.3));
  p.drawPath(body.intersected(clip));
}

void drawGlyph(QPainter& p, bool group, double size) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0xE6FFFFFF));
  const QPointF centre(96, 96);
  if (!group) {
    drawPerson(p, centre, size);
    return;
  }
  drawPerson(p, centre + QPointF(-size * 0.22, 0), size * 0.8);
  drawPerson(p, centre + QPointF(size * 0.22, 0), size * 0.8);
}

}  // namespace

QString avatarInitials(const QString& name) {
  static const QRegularExpression kSpace(QStringLiteral("\\s+"));
  const QStringList words = name.trimmed().split(kSpace, Qt::SkipEmptyParts);
  QString out;
  int taken = 0;
  for (const QString& w : words) {
    if (taken == 2) break;
    if (!QChar::isLetter(firstCodePoint(w))) continue;
    out += firstGrapheme(w).toUpper();
    ++taken;
  }
  return out;
}

std::array<QRgb, 2> avatarGradientFor(const QString& text) {
  return kGradients[nameHashIndex(text.trimmed(), 8, 31)];
}

int avatarBackgroundIndex(const QString& text) {
  return nameHashIndex(text.trimmed(), 12, 37);
}

double avatarOnlineDotSize(double radius) {
  return std::clamp(0.42 * radius, 8.0, 14.0);
}

int avatarDecodeWidth(double radius, double devicePixelRatio) {
  const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 2.0;
  return std::clamp(static_cast<int>(std::ceil(2 * radius * ratio)), 1, 512);
}

std::optional<QByteArray> renderInitialsAvatarPng(const QString& name, bool isGroup) {
  constexpr int kSide = 192;
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return std::nullopt;
  {
    QPainter p(&image);
    if (!p.isActive()) return std::nullopt;
    p.setRenderHint(QPainter::Antialiasing);
    const auto g = avatarGradientFor(name.isEmpty() ? QStringLiteral("?") : name);
    QLinearGradient fill(0, 0, kSide, kSide);
    fill.setColorAt(0, QColor::fromRgba(g[0]));
    fill.setColorAt(1, QColor::fromRgba(g[1]));
    p.fillRect(image.rect(), fill);
    const QString initials = isGroup ? QString() : avatarInitials(name);
    if (isGroup || initials.isEmpty()) {
      drawGlyph(p, isGroup, kSide * 0.5);
    } else {
      QFont font;
      font.setPixelSize(qRound(kSide * 0.38));
      font.setWeight(QFont::DemiBold);
      font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
      p.setFont(font);
      const QFontMetricsF fm(font);
      const QRectF box(0, 0, fm.horizontalAdvance(initials), font.pixelSize() * 1.0);
      const QPointF origin((kSide - box.width()) / 2, (kSide - box.height()) / 2);
      const QRectF at(origin, box.size());
      p.setPen(QColor::fromRgba(0x40000000));
      p.drawText(at.translated(0, 2), Qt::AlignCenter | Qt::TextDontClip, initials);
      p.setPen(Qt::white);
      p.drawText(at, Qt::AlignCenter | Qt::TextDontClip, initials);
    }
  }
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty()) {
    return std::nullopt;
  }
  return png;
}

std::optional<QByteArray> systemChatPicture(const std::optional<QByteArray>& photo,
                                            const QString& name, bool isGroup) {
  if (photo && !photo->isEmpty()) return photo;
  const QString key = cacheKey(name, isGroup);
  if (const QByteArray* hit = pictureCache().find(key)) return *hit;
  auto png = renderInitialsAvatarPng(name, isGroup);
  if (png) pictureCache().store(key, *png);
  return png;
}

std::optional<QByteArray> systemChatPictureNow(const std::optional<QByteArray>& photo,
                                               const QString& name, bool isGroup) {
  if (photo && !photo->isEmpty()) return photo;
  if (const QByteArray* hit = pictureCache().find(cacheKey(name, isGroup))) return *hit;
  if (auto* app = QCoreApplication::instance()) {
    QTimer::singleShot(0, app, [name, isGroup] { systemChatPicture(std::nullopt, name, isGroup); });
  }
  return std::nullopt;
}

int systemChatPictureCacheSize() {
  return static_cast<int>(pictureCache().entries.size());
}

}  // namespace orlind::app
