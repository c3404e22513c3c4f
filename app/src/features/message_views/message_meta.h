#pragma once

// The meta line under a message's words: its time and, on an own message, the delivery
// ticks (a clock, one tick, two, two in the read colour, or the error mark). One item that
// lays the time out and draws both into one picture: a row made for a message no longer makes
// a text item, a positioner and three pictures for them.
//
// The message is read from `row` (a list delegate's model object, followed through its change
// signals, or a plain map): its "timeText", "status" and "messageId". While it shows ticks
// the item is named "status-<status>-<id>".

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QTextLayout>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "design/row_name.h"

namespace orlind::app {

// The tick mark's picture for a status: its icon, how opaque it shows, and whether it is the
// read mark (two marks, a sixteenth apart, in the read colour).
struct TickMark {
  QString icon;  // "" for no status
  qreal opacity = 1;
  bool read = false;
};
TickMark tickMark(const QString& status);

class MessageMeta : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant row READ row WRITE setRow NOTIFY rowChanged)
  // Draws the ticks after the time (an own message that is not deleted).
  Q_PROPERTY(bool ticks READ ticks WRITE setTicks NOTIFY ticksChanged)
  Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(QColor readColor READ readColor WRITE setReadColor NOTIFY readColorChanged)
  // Right to left: the ticks stand before the time.
  Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
  Q_PROPERTY(qreal tickSize READ tickSize WRITE setTickSize NOTIFY tickSizeChanged)
  // The catalogue the spoken status is read from (a screen reader hears "12:04, Read").
  Q_PROPERTY(QObject* l10n READ l10n WRITE setL10n NOTIFY l10nChanged)
  Q_PROPERTY(QString timeText READ timeText NOTIFY shownChanged)
  // The status shown: the row's, "sending" where it has none.
  Q_PROPERTY(QString status READ status NOTIFY shownChanged)

 public:
  static constexpr qreal kSpacing = 4;
  explicit MessageMeta(QQuickItem* parent = nullptr);
  ~MessageMeta() override;

  QVariant row() const { return _fields.row(); }
  void setRow(const QVariant& row);
  bool ticks() const { return _ticks; }
  void setTicks(bool v);
  QFont font() const { return _font; }
  void setFont(const QFont& f);
  QColor color() const { return _color; }
  void setColor(const QColor& c);
  QColor readColor() const { return _readColor; }
  void setReadColor(const QColor& c);
  bool mirrored() const { return _mirrored; }
  void setMirrored(bool v);
  qreal tickSize() const { return _tickSize; }
  void setTickSize(qreal v);
  QObject* l10n() const { return _l10n; }
  void setL10n(QObject* l10n);
  QString timeText() const { return _time; }
  QString status() const { return _status; }

  // Where the time and the ticks stand in the item.
  QRectF timeRect() const;
  QRectF ticksRect() const;
  // What the picture holds, painted in the item's coordinates.
  void paint(QPainter* painter);
  // Names the items made before a screen reader started.
  static void nameAllForScreenReader();

 signals:
  void rowChanged();
  void ticksChanged();
  void fontChanged();
  void colorChanged();
  void readColorChanged();
  void mirroredChanged();
  void tickSizeChanged();
  void l10nChanged();
  void shownChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void componentComplete() override;

 private:
  Q_SLOT void readRow();
  void relayout();
  void rename();
  void nameForScreenReader();
  qreal tickWidth() const;

  RowFields _fields{"timeText", "status", "messageId"};
  QString _time, _status = QStringLiteral("sending"), _id;
  bool _ticks = false, _mirrored = false;
  QFont _font;
  QColor _color = Qt::black, _readColor = Qt::blue;
  qreal _tickSize = 15;
  QPointer<QObject> _l10n;
  // The time's one line, laid out when the time or the font changes.
  std::unique_ptr<QTextLayout> _layout;
  qreal _timeWidth = 0, _timeHeight = 0;
};

}  // namespace orlind::app
