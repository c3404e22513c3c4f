/*
 * Packs what a message's bubble is made of into one integer: flag bits below, the card's number
 * above them. Both overloads end in the one that takes a reader function, so a map and a list
 * model follow the same rules. Two tests decide presence: there() wants a value that a script
 * would count as true, has() only wants the field to exist.
 */
#include "features/message_views/message_parts.h"

#include <cmath>

namespace orlind::app {

namespace {

// Whether a value counts as there: as a script reads it (an empty text, zero, false, null and
// nothing do not; any map or list does).
bool there(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return false;
  switch (v.metaType().id()) {
    case QMetaType::Bool:
      return v.toBool();
    case QMetaType::QString:
      return !v.toString().isEmpty();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
      // NaN is ruled out by name, since it compares unequal to 0 and would otherwise count as
      // there.
      const double d = v.toDouble();
      return d != 0 && !std::isnan(d);
    }
    default:
      return true;
  }
}

// A field of a map-valued field, or nothing.
QVariant inner(const QVariant& v, const char* name) {
  return v.metaType().id() == QMetaType::QVariantMap ? v.toMap().value(QLatin1String(name)) : QVariant();
}

// The map has the field at all (null counts; nothing does not).
bool has(const QVariant& v, const char* name) { return inner(v, name).isValid(); }

}  // namespace

int messagePartsOf(const QVariantMap& fields) {
  return messagePartsOf([&](const char* name) { return fields.value(QLatin1String(name)); });
}

int messagePartsOf(const std::function<QVariant(const char* name)>& field) {
  const bool system = there(field("system"));
  // Asked with has(), so a duration of 0 still makes a video note; there() would refuse it. The
  // latitude below is asked the same way, as 0 is a real place on the equator.
  const bool videoNote = has(field("videoNote"), "durationMs");
  const bool face = there(inner(field("viewOnce"), "titleKey"));
  const bool attachment = face || there(inner(field("media"), "width")) || has(field("voice"), "durationMs") ||
                          videoNote || there(inner(field("file"), "mime"));
  const QVariant buttons = field("botButtons");
  const bool botButtons = buttons.metaType().id() == QMetaType::QVariantList ? !buttons.toList().isEmpty()
                          : buttons.metaType().id() == QMetaType::QStringList && !buttons.toStringList().isEmpty();

  int card = MessageParts::NoCard;
  // A system row gets an empty kind, which keeps it out of the three card branches that compare
  // it.
  const QString kind = system ? QString() : inner(field("rich"), "kind").toString();
  // The first match wins, so a meeting stands before a "rich" kind, and that before a location.
  if (!system && !there(field("deleted")) && has(field("meeting"), "startsAt")) {
    card = MessageParts::MeetingCard;
  } else if (kind == QLatin1String("poll")) {
    card = MessageParts::PollCard;
  } else if (kind == QLatin1String("checklist")) {
    card = MessageParts::ChecklistCard;
  } else if (kind == QLatin1String("contact")) {
    card = MessageParts::ContactCard;
  } else if (!system && has(field("location"), "lat")) {
    card = MessageParts::LocationCard;
  }
  // A photo gives 1 and a video note 1 + 2 = 3. A poll with bot buttons gives 4 + (2 << 4) = 36,
  // from which MessageParts::card reads 2 again.
  return (attachment ? MessageParts::Attachment : 0) | (videoNote ? MessageParts::VideoNote : 0) |
         (botButtons ? MessageParts::BotButtons : 0) | (face ? MessageParts::ViewOnceFace : 0) |
         (card << MessageParts::kCardShift);
}

}  // namespace orlind::app
