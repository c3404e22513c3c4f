/*
 * Checks how a message's field map becomes one int, in which part flags and a single card number
 * are packed together. A table pairs each map with the exact int expected, and one loop compares
 * them, so an extra part fails a case just as a missing one does. The final check goes the other
 * way and takes the card back out of a mixed value.
 */
#include "features/message_views/message_parts.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace orlind::app {
namespace {

// Builds the expected value of a card: its enum number moved up by the shift, so it can be joined
// to flags with |. The card is a number and not a flag, so a message with two candidates must
// settle on one.
constexpr int card(MessageParts::Card c) { return int(c) << MessageParts::kCardShift; }

// The parts follow the fields as a script reads them: a missing, empty, zero or false field
// is none, any map or list is one, and a field a part needs inside its map must be there.
TEST(MessagePartsOf, EachKindOfMessageGivesItsParts) {
  using P = MessageParts;
  // The poll and the meeting each give their own card when alone, so where a case below expects
  // another result, the field beside them is the cause.
  const QVariantMap poll{{"kind", "poll"}};
  const QVariantMap meeting{{"startsAt", QDateTime::fromSecsSinceEpoch(1'700'000'000)}};
  const struct {
    const char* what;
    QVariantMap fields;
    int parts;
  } cases[] = {
      {"plain words", {}, 0},
      {"nothing in the fields", {{"media", QVariant()}, {"file", QVariant()}, {"botButtons", QVariant()}}, 0},
      {"a photo", {{"media", QVariantMap{{"width", 200}, {"height", 150}}}}, P::Attachment},
      {"a photo without its box", {{"media", QVariantMap{{"width", 0}}}}, 0},
      {"a voice note", {{"voice", QVariantMap{{"durationMs", 1200}}}}, P::Attachment},
      {"a voice note of no length yet", {{"voice", QVariantMap{{"durationMs", 0}}}}, P::Attachment},
      {"a voice map without its length", {{"voice", QVariantMap{{"local", true}}}}, 0},
      {"a video note", {{"videoNote", QVariantMap{{"durationMs", 4000}}}}, P::Attachment | P::VideoNote},
      {"a file", {{"file", QVariantMap{{"mime", "application/pdf"}}}}, P::Attachment},
      {"a file of no type", {{"file", QVariantMap{{"mime", ""}}}}, 0},
      {"a view-once face", {{"viewOnce", QVariantMap{{"titleKey", "viewOncePhoto"}}}}, P::Attachment | P::ViewOnceFace},
      {"a view-once map without its face", {{"viewOnce", QVariantMap{{"titleKey", ""}}}}, 0},
      {"a bot's buttons", {{"botButtons", QVariantList{QVariantMap{{"id", "b"}}}}}, P::BotButtons},
      {"no buttons", {{"botButtons", QVariantList{}}}, 0},
      {"a poll", {{"rich", poll}}, card(P::PollCard)},
      {"a checklist", {{"rich", QVariantMap{{"kind", "checklist"}}}}, card(P::ChecklistCard)},
      {"a contact", {{"rich", QVariantMap{{"kind", "contact"}}}}, card(P::ContactCard)},
      {"a card of a kind unknown here", {{"rich", QVariantMap{{"kind", "quiz"}}}}, 0},
      {"a meeting", {{"meeting", meeting}}, card(P::MeetingCard)},
      {"a meeting deleted", {{"meeting", meeting}, {"deleted", true}}, 0},
      {"a meeting beside a poll", {{"meeting", meeting}, {"rich", poll}}, card(P::MeetingCard)},
      {"a location on the equator", {{"location", QVariantMap{{"lat", 0.0}, {"lon", 0.0}}}}, card(P::LocationCard)},
      {"a contact beside a location", {{"rich", QVariantMap{{"kind", "contact"}}}, {"location", QVariantMap{{"lat", 1}}}},
       card(P::ContactCard)},
      {"a system line", {{"system", true}, {"rich", poll}, {"meeting", meeting}, {"location", QVariantMap{{"lat", 1}}}}, 0},
      {"a photo with buttons", {{"media", QVariantMap{{"width", 10}}}, {"botButtons", QVariantList{1}}},
       P::Attachment | P::BotButtons},
  };
  // The compare is on the whole int; the label in c.what tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(messagePartsOf(c.fields), c.parts) << c.what;
  // An Attachment flag in the same int must not disturb the card that is read back.
  EXPECT_EQ(MessageParts::card(card(P::LocationCard) | P::Attachment), P::LocationCard);
}

}  // namespace
}  // namespace orlind::app
