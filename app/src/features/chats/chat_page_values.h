#pragma once

// The one-record values the chat page shows: a message quoted in the composer
// or the pinned bar, and what the selection's bars offer.

#include <QtQml/qqmlregistration.h>

#include <QMetaType>
#include <QString>

#include "data/messaging/message_models.h"

namespace orlind::app {

// A message as a bar above the composer or the list shows it; an empty id for none.
struct MessagePreview {
  Q_GADGET
  QML_VALUE_TYPE(messagePreview)
  Q_PROPERTY(QString id MEMBER id)
  Q_PROPERTY(bool outgoing MEMBER outgoing)
  Q_PROPERTY(QString text MEMBER text)
  // The attachment's kind, -1 without one.
  Q_PROPERTY(int kind MEMBER kind)

 public:
  QString id;
  bool outgoing = false;
  QString text;
  int kind = -1;

  // The message on one line; a deleted one shows no attachment.
  static MessagePreview of(const ChatMessage& m);
  bool operator==(const MessagePreview&) const = default;
};

// What the selection's bars offer for the messages selected now.
struct SelectionActions {
  Q_GADGET
  QML_VALUE_TYPE(selectionActions)
  Q_PROPERTY(bool copy MEMBER copy)
  Q_PROPERTY(bool more MEMBER more)
  Q_PROPERTY(bool forward MEMBER forward)
  Q_PROPERTY(bool reply MEMBER reply)
  Q_PROPERTY(bool singleFailed MEMBER singleFailed)

 public:
  bool copy = false;
  bool more = false;
  bool forward = false;
  bool reply = false;
  bool singleFailed = false;

  bool operator==(const SelectionActions&) const = default;
};

}  // namespace orlind::app
