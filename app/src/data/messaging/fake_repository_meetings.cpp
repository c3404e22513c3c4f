// The demo repository's meeting cards: sent and edited as the core does, with the
// replies read from the "✅" and "❌" reactions on the message.

#include "data/messaging/fake_messaging_repository.h"

namespace orlind::app {

namespace {

const QString kComing = QStringLiteral("\u2705");
const QString kNotComing = QStringLiteral("\u274C");

// Shared by sending and editing. A topic of only spaces counts as missing, and a start at or
// before the epoch counts as no time.
std::optional<MessagingError> refusedCard(const MeetingCard& card) {
  if (card.topic().trimmed().isEmpty() || card.startsAt().toMSecsSinceEpoch() <= 0) {
    return MessagingError::badArgument("a meeting needs a time and a topic");
  }
  return std::nullopt;
}

}  // namespace

ChatMessage FakeMessagingRepository::withReactions(ChatMessage m) const {
  m.reactions = reactionList(m.id);
  if (m.meeting) {
    std::vector<MeetingReply> replies;
    // Replies are derived from the stored reactions each time, so the two cannot drift apart. An
    // empty reactor stands for the reader: "" with the coming emoji and "u1" with the other give
    // two replies, while a third person's different emoji gives none.
    for (const auto& [reactor, emoji] : _reactions.value(m.id)) {
      if (emoji != kComing && emoji != kNotComing) continue;
      replies.push_back(
          {reactor.isEmpty() ? QString::fromLatin1(kMyId) : reactor, emoji == kComing});
    }
    m.meeting = m.meeting->copyWith(std::nullopt, std::move(replies));
  }
  return m;
}

void FakeMessagingRepository::receiveReaction(const QString& messageId, const QString& userId,
                                              std::optional<QString> emoji) {
  Located at = find(messageId);
  // An empty user id is turned away because that key marks the reader's own reaction.
  if (!at || at->deleted || userId.isEmpty()) return;
  auto& list = _reactions[messageId];
  // Erasing first keeps one reaction per user; a missing or empty emoji then simply withdraws it.
  std::erase_if(list, [&](const auto& p) { return p.first == userId; });
  if (emoji && !emoji->isEmpty()) list.emplace_back(userId, *emoji);
  replace(withReactions(*at.operator->()));
}

void FakeMessagingRepository::sendMeeting(const QString& chatId, const MeetingCard& card,
                                          const QString& fallback, Reply<ChatMessage> done) {
  std::optional<MessagingError> refusal = refusedCard(card);
  if (!refusal && card.cancelled())
    refusal = MessagingError::badArgument("a new meeting cannot be cancelled");
  if (refusal) return complete(done, MessagingResult<ChatMessage>(std::unexpected(*refusal)));
  ChatMessage m;
  m.text = fallback;
  // Replies on the passed card are dropped, since a new message has no reactions to back them.
  m.meeting = card.copyWith(std::nullopt, std::vector<MeetingReply>{});
  sendOwn(chatId, std::move(m), std::move(done));
}

void FakeMessagingRepository::editMeeting(const QString& messageId, const MeetingCard& card,
                                          const QString& fallback, DoneReply done) {
  if (auto refusal = refusedCard(card)) return completeDone(done, std::unexpected(*refusal));
  Located at = find(messageId);
  if (!at || at->deleted || !at->meeting) {
    return completeDone(done, std::unexpected(MessagingError::badArgument("not a meeting card")));
  }
  if (!at->outgoing)
    return completeDone(done, std::unexpected(MessagingError::badState("not an own meeting")));
  ChatMessage m = *at.operator->();
  // As in the core, an edit can switch a conference or video on, never off.
  m.meeting =
      MeetingCard(card.startsAt(), card.durationMin(), card.tzOffsetMin(), card.tzName(),
                  card.topic(), card.agenda(), card.cancelled(),
                  card.conference() || m.meeting->conference(), card.video() || m.meeting->video());
  m.text = fallback;
  m.editedAt = _clock->now();
  // The rebuilt card was given no replies, so withReactions has to restore them from the reactions
  // before the message is replaced.
  replace(withReactions(std::move(m)));
  completeDone(done);
}

}  // namespace orlind::app
