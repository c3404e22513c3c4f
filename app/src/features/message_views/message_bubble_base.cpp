/*
 * Keeps what a message bubble derives from its row: the parts it shows, its direction and failed
 * state, its text colour, and its greatest width. setRow brings the row into a form the script can
 * read, hands it to the field readers together with the follow slot, and runs follow, which works
 * out the values again and signals only real changes. The width depends just on the available
 * width and the simple flag, so it is handled apart from follow.
 */
#include "features/message_views/message_bubble_base.h"

#include <QJSValue>
#include <QMetaMethod>
#include <QQmlEngine>
#include <algorithm>

#include "design/design_types.h"
#include "design/orlind_colors.h"
#include "design/orlind_theme.h"
#include "features/message_views/message_parts.h"

namespace orlind::app {

MessageBubbleBase::MessageBubbleBase(QQuickItem* parent) : QQuickItem(parent) {}

QVariant MessageBubbleBase::row() const {
  // Never undefined: the bubble's script reads its fields. A model object that is gone reads
  // as an empty row too.
  const QVariant row = _fields.row();
  return row.isValid() ? row : QVariant(QVariantMap());
}

void MessageBubbleBase::setRow(const QVariant& given) {
  // Found by its text, so follow has to stay a slot without parameters under this name, or the
  // method is invalid.
  static const QMetaMethod followSlot = staticMetaObject.method(staticMetaObject.indexOfSlot("follow()"));
  QVariant row = given;
  QObject* source = row.metaType().flags().testFlag(QMetaType::PointerToQObject) ? row.value<QObject*>() : nullptr;
  if (!source && row.metaType() != QMetaType::fromType<QJSValue>()) {
    // A map given from C++: kept as one script object, which the script reads as it is.
    QQmlEngine* engine = qmlEngine(this);
    const QVariantMap map = row.toMap();
    // Without a QML engine there is no script object to make, and the plain map is kept.
    row = engine ? QVariant::fromValue(engine->toScriptValue(map)) : QVariant(map);
  }
  if (!_fields.take(row, this, followSlot)) return;
  // Must come after _fields has taken the row, as has(0) asks about the new one. When the row
  // brings its parts ready made, the separate part fields are emptied; otherwise follow works the
  // parts out from them.
  _partFields.take(_fields.has(0) ? QVariant() : row, this, followSlot);
  emit rowChanged();
  follow();
}

void MessageBubbleBase::setSimple(bool simple) {
  if (_simple == simple) return;
  // The limits can hide a change: going from 1000 to 900 available leaves the maximum at 620, so
  // maxWidthChanged is not emitted.
  const qreal was = maxWidth();
  _simple = simple;
  emit simpleChanged();
  if (maxWidth() != was) emit maxWidthChanged();
}

void MessageBubbleBase::setAvailableWidth(qreal width) {
  if (_availableWidth == width) return;
  const qreal was = maxWidth();
  _availableWidth = width;
  emit availableWidthChanged();
  if (maxWidth() != was) emit maxWidthChanged();
}

bool MessageBubbleBase::videoNote() const { return (_parts & MessageParts::VideoNote) != 0; }
bool MessageBubbleBase::hasAttachment() const { return (_parts & MessageParts::Attachment) != 0; }
bool MessageBubbleBase::hasBotButtons() const { return (_parts & MessageParts::BotButtons) != 0; }
int MessageBubbleBase::card() const { return MessageParts::card(_parts); }

qreal MessageBubbleBase::maxWidth() const {
  // 500 available gives 400, or 450 when simple. The lower limit wins over the available width:
  // 100 still gives 120.
  return std::max(120.0, std::min(620.0, _availableWidth * (_simple ? 0.9 : 0.8)));
}

QColor MessageBubbleBase::metaColor() const {
  return QColor::fromRgba(withAlphaF(_textColor.rgba(), 0.7));
}

void MessageBubbleBase::componentComplete() {
  // A bubble never given a row still has its colours.
  if (!_followed) follow();
  QQuickItem::componentComplete();
}

void MessageBubbleBase::follow() {
  _followed = true;
  const int parts = _fields.has(0) ? _fields.value(0).toInt()
                    : messagePartsOf([this](const char* name) { return _partFields.value(name); });
  const bool outgoing = _fields.value(1).toBool();
  const bool failed = _fields.value(2).toBool();
  QColor text = _textColor;
  // Without a theme the text colour stays as it was. follow is also passed as the callback, so it
  // has to be fit to run repeatedly.
  if (OrlindTheme* t = _theme.get(this, [this] { follow(); })) {
    // Failed is tested first, so a failed outgoing message takes the error colour.
    text = failed ? t->scheme()->values().onErrorContainer
                  : outgoing ? t->chat()->values().onOutgoing : t->chat()->values().onIncoming;
  }
  // Compared before the fields are overwritten, and signalled after all of them are, so a handler
  // of either signal reads only new values.
  const bool facts = parts != _parts || outgoing != _outgoing || failed != _failed;
  const bool colours = text != _textColor;
  _parts = parts;
  _outgoing = outgoing;
  _failed = failed;
  _textColor = text;
  if (facts) emit factsChanged();
  if (colours) emit colorsChanged();
}

}  // namespace orlind::app
