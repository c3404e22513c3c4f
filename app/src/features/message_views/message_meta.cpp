/*
 * Draws a message's time and delivery ticks as one picture and keeps the item's size, object name
 * and spoken name in step with them. A row change comes in through readRow, which compares the new
 * values with those held and redoes only what they touch; the property setters do likewise. The
 * text layout is dropped when the time or font changes and rebuilt by relayout, which waits until
 * the component is complete. Two process-wide states stand beside the items: the set of live items
 * with the screen reader flag, and a cache of rendered tick icons.
 */
#include "features/message_views/message_meta.h"

#include <QAccessible>
#include <QHash>
#include <QMetaMethod>
#include <QMutex>
#include <QPainter>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQmlPropertyMap>
#include <QQuickWindow>
#include <QSet>
#include <cmath>

#include "shell/tinted_icon_provider.h"
#include "features/message_views/bubble_outline.h"

namespace orlind::app {

namespace {

// The items alive on the interface thread, named for a screen reader when one starts.
QSet<MessageMeta*>& liveMetas() {
  // Holds plain pointers: the constructor adds an item and the destructor removes it, so
  // nameAllForScreenReader does not meet a destroyed one.
  static QSet<MessageMeta*> live;
  return live;
}

// Whether a screen reader listens, as the platform last told its observers.
bool& readerListens() {
  static bool listens = false;
  return listens;
}

struct ReaderStarts : QAccessible::ActivationObserver {
  void accessibilityActiveChanged(bool active) override {
    // The flag is set before the naming, since nameForScreenReader returns early while no reader
    // is known to listen.
    readerListens() = active;
    if (active) MessageMeta::nameAllForScreenReader();
  }
};

void watchForScreenReader() {
  // The static's initialiser runs once however many items are made, so one observer is installed.
  // The observer is static too, because Qt keeps the pointer it is given.
  static bool installed = [] {
    static ReaderStarts observer;
    QAccessible::installActivationObserver(&observer);
    return true;
  }();
  Q_UNUSED(installed);
}

// A tick icon at `pixels` square in `colour`, rendered once for the process: a chat shows the
// same few marks in the same one or two colours on every own message.
QImage tickIcon(const QString& name, int pixels, QColor colour) {
  static QMutex lock;
  static QHash<QString, QImage> made;
  // Name, pixel size and colour together make the key, as in "done/30/ff000000"; a screen of
  // another pixel ratio therefore gets its own picture.
  const QString key = name + QLatin1Char('/') + QString::number(pixels) + QLatin1Char('/') +
                      QString::number(colour.rgba(), 16);
  // Held through the rendering as well, so that two threads asking for the same mark do not both
  // render it or change the hash at once.
  QMutexLocker hold(&lock);
  auto it = made.constFind(key);
  if (it != made.constEnd()) return *it;
  // A handful of marks in the theme's few colours; a theme switched back and forth many
  // times starts the pictures afresh rather than keep every colour it passed through.
  if (made.size() > 64) made.clear();
  TintedIconProvider icons;
  QSize size;
  // Padded to eight hex digits, because a colour with a low alpha loses its leading zeros:
  // 0x00112233 would print as "112233", without its alpha.
  const QString colourText = QString::number(colour.rgba(), 16).rightJustified(8, QLatin1Char('0'));
  const QImage image = icons.requestImage("chats/icons/" + name + "?color=" + colourText, &size, QSize(pixels, pixels));
  made.insert(key, image);
  return image;
}

}  // namespace

// An empty status gives no icon, and paint then draws no mark. Any other status not named here,
// "delivered" among them, gets the double tick at 0.85.
TickMark tickMark(const QString& status) {
  if (status == QLatin1String("failed")) return {QStringLiteral("error_outline"), 1, false};
  if (status == QLatin1String("sending")) return {QStringLiteral("clock"), 0.85, false};
  if (status == QLatin1String("sent")) return {QStringLiteral("done"), 0.85, false};
  if (status == QLatin1String("read")) return {QStringLiteral("done_all"), 1, true};
  if (status.isEmpty()) return {};
  return {QStringLiteral("done_all"), 0.85, false};
}

MessageMeta::MessageMeta(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  liveMetas().insert(this);
  watchForScreenReader();
}

MessageMeta::~MessageMeta() { liveMetas().remove(this); }

void MessageMeta::setRow(const QVariant& row) {
  // Looked up by its text signature, once for all items: readRow must stay a slot without
  // arguments under this name, or the lookup finds nothing.
  static const QMetaMethod readSlot = staticMetaObject.method(staticMetaObject.indexOfSlot("readRow()"));
  if (!_fields.take(row, this, readSlot)) return;
  emit rowChanged();
  readRow();
}

void MessageMeta::readRow() {
  // The numbers are places in the field list that _fields is made with: 0 the time, 1 the status,
  // 2 the message's id.
  const QString time = _fields.text(0), id = _fields.text(2);
  QString status = _fields.text(1);
  if (status.isEmpty()) status = QStringLiteral("sending");
  const bool timeChanged = time != _time;
  if (!timeChanged && status == _status && id == _id) return;
  // Of the status changes only one to or from "read" alters the width, as that mark is drawn
  // wider. Going from "sent" to "delivered" repaints without a new layout. This has to be worked
  // out before _status is overwritten.
  const bool widthChanged = timeChanged || (_ticks && tickMark(status).read != tickMark(_status).read);
  _time = time;
  _status = status;
  _id = id;
  if (timeChanged) _layout.reset();
  if (widthChanged) relayout();
  rename();
  nameForScreenReader();
  update();
  emit shownChanged();
}

void MessageMeta::setTicks(bool v) {
  if (_ticks == v) return;
  _ticks = v;
  emit ticksChanged();
  relayout();
  rename();
  nameForScreenReader();
  update();
}

void MessageMeta::setFont(const QFont& f) {
  if (_font == f) return;
  _font = f;
  _layout.reset();
  emit fontChanged();
  relayout();
  update();
}

void MessageMeta::setColor(const QColor& c) {
  if (_color == c) return;
  _color = c;
  emit colorChanged();
  update();
}

void MessageMeta::setReadColor(const QColor& c) {
  if (_readColor == c) return;
  _readColor = c;
  emit readColorChanged();
  update();
}

// Swapping the sides leaves the total width as it was, so a repaint is enough.
void MessageMeta::setMirrored(bool v) {
  if (_mirrored == v) return;
  _mirrored = v;
  emit mirroredChanged();
  update();
}

void MessageMeta::setTickSize(qreal v) {
  if (qFuzzyCompare(_tickSize, v)) return;
  _tickSize = v;
  emit tickSizeChanged();
  relayout();
  update();
}

void MessageMeta::setL10n(QObject* l10n) {
  if (_l10n == l10n) return;
  _l10n = l10n;
  emit l10nChanged();
  nameForScreenReader();
}

// The read mark is two icons, the second shifted by 0.06 of the size: at a tick size of 15 it
// takes 15.9.
qreal MessageMeta::tickWidth() const {
  return tickMark(_status).read ? _tickSize * 1.06 : _tickSize;
}

// Laid out once made, not at each property its maker sets.
void MessageMeta::relayout() {
  if (!isComponentComplete()) return;
  // The measured time is kept while _layout stands, so a change of ticks or tick size only adds up
  // the size again.
  if (!_layout) {
    _layout = std::make_unique<QTextLayout>(_time, _font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    _layout->setTextOption(option);
    _layout->setCacheEnabled(true);
    _layout->beginLayout();
    QTextLine line = _layout->createLine();
    if (line.isValid()) {
      line.setLeadingIncluded(true);
      line.setPosition(QPointF(0, 0));
    }
    _layout->endLayout();
    // Rounded up to whole units, so a time 31.2 wide takes 32.
    _timeWidth = line.isValid() ? std::ceil(line.naturalTextWidth()) : 0;
    _timeHeight = line.isValid() ? line.height() : QFontMetricsF(_font).height();
  }
  // With a time 32 wide and ticks of 15, the width is 32 + 4 + 15 = 51, or 51.9 once read. Without
  // ticks it is the time alone.
  const qreal w = _timeWidth + (_ticks ? kSpacing + tickWidth() : 0);
  const qreal h = std::max(_timeHeight, _ticks ? _tickSize : 0.0);
  setImplicitSize(w, h);
}

QRectF MessageMeta::timeRect() const {
  const qreal x = _mirrored && _ticks ? tickWidth() + kSpacing : 0;
  return QRectF(x, 0, _timeWidth, _timeHeight);
}

QRectF MessageMeta::ticksRect() const {
  if (!_ticks) return {};
  const qreal x = _mirrored ? 0 : _timeWidth + kSpacing;
  return QRectF(x, 0, tickWidth(), _tickSize);
}

// An item without ticks has an empty object name, so one reused for another's message does not
// keep the old status name.
void MessageMeta::rename() {
  const QString name = _ticks ? QStringLiteral("status-") + _status + QLatin1Char('-') + _id : QString();
  if (objectName() != name) setObjectName(name);
}

void MessageMeta::componentComplete() {
  QQuickItem::componentComplete();
  relayout();
  nameForScreenReader();
}

void MessageMeta::nameAllForScreenReader() {
  for (MessageMeta* meta : std::as_const(liveMetas())) meta->nameForScreenReader();
}

// Only while a screen reader listens: the accessible name is an object of its own, which a
// row made for every message in view would otherwise make for nobody.
void MessageMeta::nameForScreenReader() {
  // Called from several setters, and again from componentComplete, so a call that comes too early
  // loses nothing.
  if (!isComponentComplete() || !(readerListens() || QAccessible::isActive())) return;
  QQmlContext* context = qmlContext(this);
  if (!context) return;
  QString spoken = _time;
  if (_ticks) {
    static const QHash<QString, QString> keys{{"sending", "statusSending"},
                                              {"sent", "statusSent"},
                                              {"delivered", "statusDelivered"},
                                              {"read", "statusRead"},
                                              {"failed", "statusFailedDesktop"}};
    auto* catalogue = qobject_cast<QQmlPropertyMap*>(_l10n.data());
    // Without a catalogue, or for a status with no key, the label stays empty and the time alone
    // is spoken.
    const QString label = catalogue ? catalogue->value(keys.value(_status)).toString() : QString();
    if (!label.isEmpty()) spoken += (spoken.isEmpty() ? QString() : QStringLiteral(", ")) + label;
  }
  QQmlProperty(this, QStringLiteral("Accessible.role"), context).write(int(QAccessible::StaticText));
  QQmlProperty(this, QStringLiteral("Accessible.name"), context).write(spoken);
}

void MessageMeta::paint(QPainter* painter) {
  if (_layout && !_time.isEmpty()) {
    painter->setPen(_color);
    _layout->draw(painter, timeRect().topLeft());
  }
  if (!_ticks) return;
  const TickMark mark = tickMark(_status);
  if (mark.icon.isEmpty()) return;
  QQuickWindow* w = window();
  const qreal dpr = w ? w->effectiveDevicePixelRatio() : 1;
  // Rendered in device pixels to stay sharp: 15 at a ratio of 1.5 is 22.5, rounded to 23, then
  // drawn into a 15 by 15 rectangle. At least one pixel is asked for.
  const int pixels = std::max(1, int(std::lround(_tickSize * dpr)));
  const QImage icon = tickIcon(mark.icon, pixels, mark.read ? _readColor : _color);
  const QRectF at = ticksRect();
  painter->setOpacity(mark.opacity);
  painter->drawImage(QRectF(at.topLeft(), QSizeF(_tickSize, _tickSize)), icon);
  if (mark.read) painter->drawImage(QRectF(at.topLeft() + QPointF(_tickSize * 0.06, 0), QSizeF(_tickSize, _tickSize)), icon);
  // Put back so that the tick's opacity does not carry over to whatever the painter draws next.
  painter->setOpacity(1);
}

QSGNode* MessageMeta::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  return paintedImageNode(this, old, [this](QPainter* painter) { paint(painter); });
}

}  // namespace orlind::app
