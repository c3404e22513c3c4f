#include "design/art_emoji.h"

#include <QFile>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QQuickWindow>
#include <cmath>
#include <rlottie.h>

#include "design/appearance.h"
#include "design/emoji_text.h"

namespace orlind::app {

namespace {

const QHash<QString, QString>& reactionNames() {
  static const QHash<QString, QString> names{
      {QString::fromUcs4(U"\U00002764"), "heart"}, {QString::fromUcs4(U"\U0001F44D"), "thumbs_up"},
      {QString::fromUcs4(U"\U0001F525"), "fire"},  {QString::fromUcs4(U"\U0001F602"), "laugh"},
      {QString::fromUcs4(U"\U0001F62E"), "wow"},   {QString::fromUcs4(U"\U0001F622"), "cry"},
      {QString::fromUcs4(U"\U0001F64F"), "pray"}};
  return names;
}

const QHash<QString, QString>& bigNames() {
  static const QHash<QString, QString> names{
      {QString::fromUcs4(U"\U0001F600"), "grin"},         {QString::fromUcs4(U"\U0001F621"), "angry"},
      {QString::fromUcs4(U"\U0001F602"), "joy"},          {QString::fromUcs4(U"\U0001F973"), "party"},
      {QString::fromUcs4(U"\U0001F970"), "smiling_hearts"}, {QString::fromUcs4(U"\U0001F44F"), "clap"},
      {QString::fromUcs4(U"\U0001F60D"), "heart_eyes"},   {QString::fromUcs4(U"\U0001F44B"), "wave"},
      {QString::fromUcs4(U"\U0001F618"), "kiss"},         {QString::fromUcs4(U"\U0001F4AA"), "muscle"},
      {QString::fromUcs4(U"\U0001F60A"), "blush"},        {QString::fromUcs4(U"\U0001F44C"), "ok_hand"},
      {QString::fromUcs4(U"\U0001F917"), "hug"},          {QString::fromUcs4(U"\U0001F389"), "party_popper"},
      {QString::fromUcs4(U"\U0001F60E"), "cool"},         {QString::fromUcs4(U"\U0001F382"), "cake"},
      {QString::fromUcs4(U"\U0001F914"), "thinking"},     {QString::fromUcs4(U"\U0001F339"), "rose"},
      {QString::fromUcs4(U"\U0001F609"), "wink"},         {QString::fromUcs4(U"\U0001F490"), "bouquet"},
      {QString::fromUcs4(U"\U0001F62D"), "sob"},          {QString::fromUcs4(U"\U00002600"), "sun"},
      {QString::fromUcs4(U"\U00002615"), "coffee"},       {QString::fromUcs4(U"\U0001F1FA\U0001F1E6"), "flag_ua"}};
  return names;
}

std::optional<bool>& inTestOverride() {
  static std::optional<bool> v;
  return v;
}

// Parses an art file; nullptr when it is missing or not an animation.
std::unique_ptr<rlottie::Animation> loadArt(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray data = f.readAll();
  if (data.isEmpty()) return nullptr;
  // Keyed by path, so that every view of one file shares its parsed model.
  auto anim = rlottie::Animation::loadFromData(data.toStdString(), path.toStdString(), "", true);
  if (!anim || anim->totalFrame() == 0 || anim->frameRate() <= 0) return nullptr;
  return anim;
}

}  // namespace

QString normEmoji(const QString& emoji) {
  QString s = emoji;
  s.remove(QChar(0xFE0F));
  return s.trimmed();
}

QString reactionArt(const QString& emoji, bool hit) {
  const auto it = reactionNames().find(normEmoji(emoji));
  if (it == reactionNames().end()) return {};
  return QStringLiteral(":/assets/art/reactions/") + it.value() + (hit ? QStringLiteral("_hit") : QStringLiteral("_loop")) +
         QStringLiteral(".json");
}

QString bigEmojiArt(const QString& emoji) {
  const QString e = normEmoji(emoji);
  const auto it = bigNames().find(e);
  if (it != bigNames().end()) return QStringLiteral(":/assets/art/emoji/") + it.value() + QStringLiteral("_loop.json");
  return reactionArt(e);
}

bool artEmojiHas(const QString& emoji, bool big) {
  return !(big ? bigEmojiArt(emoji) : reactionArt(emoji)).isEmpty();
}

bool artEmojiFileLoads(const QString& path) { return loadArt(path) != nullptr; }

bool artEmojiInTest() {
  static const bool marked = qEnvironmentVariableIsSet("ORLIND_UI_TEST");
  return inTestOverride().value_or(marked);
}

void setArtEmojiInTestForTests(bool inTest) { inTestOverride() = inTest; }

bool motionAllowed(bool platformReducesMotion, const AppearanceSettings& a, bool simpleMode) {
  return !platformReducesMotion && motionEnabled(a, simpleMode);
}

ArtEmojiPlayer::ArtEmojiPlayer(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setImplicitSize(_size, _size);
  _tick.setTimerType(Qt::PreciseTimer);
  connect(&_tick, &QTimer::timeout, this, &ArtEmojiPlayer::renderFrame);
  _hitEnd.setSingleShot(true);
  connect(&_hitEnd, &QTimer::timeout, this, &ArtEmojiPlayer::finishHit);
  connect(this, &ArtEmojiPlayer::glyphColorChanged, this, [this] { update(); });
  connect(this, &QQuickItem::widthChanged, this, &ArtEmojiPlayer::renderFrame);
  connect(this, &QQuickItem::heightChanged, this, &ArtEmojiPlayer::renderFrame);
}

ArtEmojiPlayer::~ArtEmojiPlayer() = default;

void ArtEmojiPlayer::setEmoji(const QString& v) {
  if (v == _emoji) return;
  const Shown before = shown();
  _emoji = v;
  emit emojiChanged();
  update();
  rebuild();
  announce(before);
}

void ArtEmojiPlayer::setSize(double v) {
  if (v == _size) return;
  _size = v;
  setImplicitSize(v, v);
  emit sizeChanged();
  update();
  renderFrame();
}

void ArtEmojiPlayer::setAnimate(bool v) {
  if (v == _animate) return;
  const Shown before = shown();
  _animate = v;
  emit animateChanged();
  update();
  rebuild();
  announce(before);
}

void ArtEmojiPlayer::setHit(bool v) {
  if (v == _hit) return;
  const Shown before = shown();
  // Before the first build (properties still being set) there is nothing to re-arm.
  const bool rearm = v && !_hit && _animate && !artEmojiInTest() && _hitPhase.has_value();
  _hit = v;
  // A fresh reaction plays its hit once more; turning hit off leaves a
  // playing hit to run its length.
  if (rearm) _hitPhase = !reactionArt(_emoji, true).isEmpty();
  emit hitChanged();
  update();
  rebuild();
  announce(before);
}

void ArtEmojiPlayer::setBig(bool v) {
  if (v == _big) return;
  const Shown before = shown();
  _big = v;
  emit bigChanged();
  update();
  rebuild();
  announce(before);
}

void ArtEmojiPlayer::finishHit() {
  if (!_hitPhase.value_or(false)) return;
  const Shown before = shown();
  _hitPhase = false;
  rebuild();
  announce(before);
}

void ArtEmojiPlayer::announce(const Shown& before) {
  if (_file != before.file) emit fileChanged();
  if (showingArt() != before.showingArt) emit showingArtChanged();
  if (playing() != before.playing) emit playingChanged();
  if (hitPhase() != before.hitPhase) emit hitPhaseChanged();
}

void ArtEmojiPlayer::rebuild() {
  QString file = _big ? bigEmojiArt(_emoji) : reactionArt(_emoji);
  if (!file.isEmpty()) {
    if (!_hitPhase) {
      _hitPhase = _hit && _animate && !artEmojiInTest() && !reactionArt(_emoji, true).isEmpty();
    }
    if (*_hitPhase) file = reactionArt(_emoji, true);
  }
  if (file != _file || (!file.isEmpty() && !_animation)) {
    _file = file;
    _animation = file.isEmpty() ? nullptr : loadArt(file);
    _clock.restart();
    _hitEnd.stop();
    if (_animation && _hitPhase.value_or(false)) {
      // The hit runs once, for its own length, then the loop takes over.
      _hitEnd.start(static_cast<int>(std::lround(_animation->duration() * 1000)));
    }
  }
  if (playing()) {
    _tick.start(static_cast<int>(std::max(8.0, 1000.0 / _animation->frameRate())));
  } else {
    _tick.stop();
  }
  renderFrame();
}

void ArtEmojiPlayer::renderFrame() {
  if (!_animation) {
    _frame = {};
    update();
    return;
  }
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  const int side = std::max(1, static_cast<int>(std::ceil(std::min(width(), height()) * dpr)));
  if (_frame.width() != side) _frame = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
  size_t frame = 0;
  if (playing()) {
    const double seconds = _clock.elapsed() / 1000.0;
    const size_t total = _animation->totalFrame();
    const auto at = static_cast<size_t>(seconds * _animation->frameRate());
    // A hit stays on its last frame until the loop replaces it.
    frame = _hitPhase.value_or(false) ? std::min(at, total - 1) : at % total;
  }
  _frame.fill(Qt::transparent);
  rlottie::Surface surface(reinterpret_cast<uint32_t*>(_frame.bits()), static_cast<size_t>(side),
                           static_cast<size_t>(side), static_cast<size_t>(_frame.bytesPerLine()));
  _animation->renderSync(frame, surface);
  _frame.setDevicePixelRatio(dpr);
  update();
}

EmojiGlyphText emojiGlyphText(const QString& emoji, const QString& textFamily) {
  const QString flags = QStringLiteral("OrlindFlags");
  const QString e = emoji.trimmed();
  const bool keycap = (e.size() == 2 || (e.size() == 3 && e[1] == QChar(0xFE0F))) &&
                      e.back() == QChar(0x20E3) &&
                      (e[0].isDigit() || e[0] == QLatin1Char('#') || e[0] == QLatin1Char('*')) &&
                      e[0].unicode() < 0x80;
  if (keycap) return {QString(e[0]) + QChar(0x20E3), {flags}};
  if (isEmojiGrapheme(e)) return {QString(e).remove(QChar(0xFE0F)), {flags, textFamily}};
  return {emoji, {textFamily, flags}};
}

void ArtEmojiPlayer::paint(QPainter* painter) {
  const QRectF box(0, 0, width(), height());
  if (_animation && !_frame.isNull()) {
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const double side = std::min(width(), height());
    painter->drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), _frame);
    return;
  }
  // The plain emoji, with the flag font to fall back on.
  QFont font;
  const EmojiGlyphText glyph = emojiGlyphText(_emoji, font.family());
  font.setFamilies(glyph.families);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(0.78 * _size))));
  painter->setFont(font);
  painter->setPen(_glyphColor);
  painter->drawText(box, Qt::AlignCenter, glyph.text);
}

}  // namespace orlind::app
