// The demo's meeting cards: sent and edited as the core does, with the replies read from
// the "✅" and "❌" reactions on the message.

#include "demo/fake_concerns.h"

namespace orlind::app {
namespace {

std::optional<MessagingError> refusedCard(const MeetingCard& card) {
  if (card.topic().trimmed().isEmpty() || card.startsAt().toMSecsSinceEpoch() <= 0) {
    return MessagingError::badArgument("a meeting needs a time and a topic");
  }
  return std::nullopt;
}

}  // namespace

void FakeMeetings::sendMeeting(const QString& chatId, const MeetingCard& card,
                               const QString& fallback, Reply<ChatMessage> done) {
  std::optional<MessagingError> refusal = refusedCard(card);
  if (!refusal && card.cancelled())
    refusal = MessagingError::badArgument("a new meeting cannot be cancelled");
  if (refusal) return _w.complete(done, MessagingResult<ChatMessage>(std::unexpected(*refusal)));
  ChatMessage m;
  m.text = fallback;
  m.meeting = card.copyWith(std::nullopt, std::vector<MeetingReply>{});
  _w.sendOwn(chatId, std::move(m), std::move(done));
}

void FakeMeetings::editMeeting(const QString& messageId, const MeetingCard& card,
                               const QString& fallback, DoneReply done) {
  if (auto refusal = refusedCard(card)) return _w.completeDone(done, std::unexpected(*refusal));
  Located at = _w.find(messageId);
  if (!at || at->deleted || !at->meeting) {
    return _w.completeDone(done,
                           std::unexpected(MessagingError::badArgument("not a meeting card")));
  }
  if (!at->outgoing)
    return _w.completeDone(done, std::unexpected(MessagingError::badState("not an own meeting")));
  ChatMessage m = *at.operator->();
  // As in the core, an edit can switch a conference or video on, never off.
  m.meeting =
      MeetingCard(card.startsAt(), card.durationMin(), card.tzOffsetMin(), card.tzName(),
                  card.topic(), card.agenda(), card.cancelled(),
                  card.conference() || m.meeting->conference(), card.video() || m.meeting->video());
  m.text = fallback;
  m.editedAt = _w.now();
  _w.replace(_w.withReactions(std::move(m)));
  _w.completeDone(done);
}

}  // namespace orlind::app
