#pragma once

// What a message's bubble is made of, worked out once from the row's fields: whether it has
// an attachment (a view-once face, a photo or video, a voice or video note, a file), a video
// note's square, a bot's buttons, and which card stands instead of the bubble. The list's
// model gives it as one number (its "parts" role), so that a row made for a message reads one
// field where it read eleven, each of them a map made anew in script; a bubble given a plain
// map asks `MessageParts.of` with the map's fields.

#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace orlind::app {

// The fields read: "system", "deleted", "videoNote", "rich", "location", "meeting",
// "viewOnce", "media", "voice", "file" and "botButtons", as a row holds them (a missing or
// empty field reads as none).
int messagePartsOf(const QVariantMap& fields);
// The same, with each field read from `field` as it is asked for.
int messagePartsOf(const std::function<QVariant(const char* name)>& field);

class MessageParts : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  // Bits of the number.
  enum Part {
    Attachment = 1,
    VideoNote = 2,       // stands as its own square, with its meta line on it
    BotButtons = 4,
    ViewOnceFace = 8,    // in place of the message's media and words
  };
  Q_ENUM(Part)
  // The card standing instead of the bubble, in the bits above those.
  enum Card { NoCard = 0, MeetingCard, PollCard, ChecklistCard, ContactCard, LocationCard };
  Q_ENUM(Card)
  static constexpr int kCardShift = 4;

  using QObject::QObject;
  Q_INVOKABLE int of(const QVariantMap& fields) const { return messagePartsOf(fields); }
  Q_INVOKABLE static int card(int parts) { return (parts >> kCardShift) & 7; }
};

}  // namespace orlind::app
