#pragma once

// The facts a message's bubble is laid out by, kept in C++ for the bubble's file (its root
// item): what the bubble is made of (message_parts.h), whether it is an own message or one that
// failed, its widest width and the colours of its words and its meta line. The bubble's file
// bound each of them in script, once per row made and again for each message a reused row was
// given.
//
// `row` is the message: a list delegate's model object, whose change signals are followed, or a
// plain map (a bubble made outside a list). Its "parts" field gives what the bubble is made of;
// a row without one has it worked out from its fields. A plain map is kept as one script object,
// so that the bubble's script reads the same object at each look rather than a copy.

#include <QColor>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "design/row_name.h"
#include "design/theme_look.h"

namespace orlind::app {

class MessageBubbleBase : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant row READ row WRITE setRow NOTIFY rowChanged)
  Q_PROPERTY(bool simple READ simple WRITE setSimple NOTIFY simpleChanged)
  Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
  // The bits of message_parts.h; the card standing instead of the bubble, MessageParts.NoCard
  // for the bubble.
  Q_PROPERTY(int parts READ parts NOTIFY factsChanged)
  Q_PROPERTY(bool videoNote READ videoNote NOTIFY factsChanged)
  // A view-once face, a photo or video, a voice or video note or a file.
  Q_PROPERTY(bool hasAttachment READ hasAttachment NOTIFY factsChanged)
  Q_PROPERTY(bool hasBotButtons READ hasBotButtons NOTIFY factsChanged)
  Q_PROPERTY(int card READ card NOTIFY factsChanged)
  Q_PROPERTY(bool outgoing READ outgoing NOTIFY factsChanged)
  Q_PROPERTY(bool failed READ failed NOTIFY factsChanged)
  // 80% of the width given (90% in the simple look), within 120 to 620.
  Q_PROPERTY(qreal maxWidth READ maxWidth NOTIFY maxWidthChanged)
  // The words' colour (the error container's on a failed message, else the side's), and the
  // meta line's: the same at 70%.
  Q_PROPERTY(QColor textColor READ textColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor metaColor READ metaColor NOTIFY colorsChanged)

 public:
  explicit MessageBubbleBase(QQuickItem* parent = nullptr);

  QVariant row() const;
  void setRow(const QVariant& row);
  bool simple() const { return _simple; }
  void setSimple(bool simple);
  qreal availableWidth() const { return _availableWidth; }
  void setAvailableWidth(qreal width);

  int parts() const { return _parts; }
  bool videoNote() const;
  bool hasAttachment() const;
  bool hasBotButtons() const;
  int card() const;
  bool outgoing() const { return _outgoing; }
  bool failed() const { return _failed; }
  qreal maxWidth() const;
  QColor textColor() const { return _textColor; }
  QColor metaColor() const;

 signals:
  void rowChanged();
  void simpleChanged();
  void availableWidthChanged();
  void factsChanged();
  void maxWidthChanged();
  void colorsChanged();

 protected:
  void componentComplete() override;

 private slots:
  void follow();

 private:
  RowFields _fields{"parts", "outgoing", "failed"};
  // What the parts are worked out from (message_parts.h), for a row without a "parts" field;
  // taken only for such a row.
  RowFields _partFields{"system", "deleted", "videoNote", "rich", "location", "meeting",
                        "viewOnce", "media", "voice", "file", "botButtons"};
  bool _simple = false;
  qreal _availableWidth = 400;
  int _parts = 0;
  bool _outgoing = false;
  bool _failed = false;
  QColor _textColor;
  ThemeLook _theme;
  bool _followed = false;
};

}  // namespace orlind::app
