// The demo's polls, checklists and contact cards.

#include <algorithm>

#include "demo/fake_concerns.h"

namespace orlind::app {
namespace {

// Sends polls, checklists and contact cards, and changes the first two after sending. Input is
// trimmed and checked before a message is built; sendOwn of the shared world then takes the
// message and the reply. Later changes follow one path: find the message, refuse if it does not
// fit, edit a copy, and hand the copy to replace. The fallback text travels as the message's plain
// text and is renewed whenever a poll is closed or a checklist is ticked.
MessagingResult<ChatMessage> refused(const QString& text) {
  return std::unexpected(MessagingError::badArgument(text));
}

// Trims each text and drops the blank ones, keeping the order: " Tea ", "" and "Milk" become "Tea"
// and "Milk". Option and item numbers refer to this shortened list.
QStringList filled(const QStringList& texts) {
  QStringList out;
  for (const QString& t : texts) {
    const QString kept = t.trimmed();
    if (!kept.isEmpty()) out << kept;
  }
  return out;
}

}  // namespace

void FakeRichContent::sendPoll(const QString& chatId, const ChatPoll& poll, const QString& fallback,
                               Reply<ChatMessage> done) {
  // Built afresh from the question and options alone, so votes or a closed mark in the caller's
  // poll are not sent.
  ChatPoll p;
  p.question = poll.question.trimmed();
  p.options = filled(poll.options);
  // Counted after blanks are gone: three options of which two are empty count as one and are
  // refused.
  if (p.question.isEmpty() || p.options.size() < 2 || p.options.size() > 10)
    return _w.complete(done, refused("a poll needs a question and 2 to 10 options"));
  ChatMessage m;
  m.text = fallback;
  m.poll = std::move(p);
  _w.sendOwn(chatId, std::move(m), std::move(done));
}

// An unset option withdraws the person's vote.
void FakeRichContent::vote(const QString& messageId, std::optional<int> option, DoneReply done) {
  Located at = _w.find(messageId);
  if (!at || at->deleted || !at->poll)
    return _w.completeDone(done, std::unexpected(MessagingError::badArgument("not a poll")));
  if (at->poll->closed)
    return _w.completeDone(done, std::unexpected(MessagingError::badState("the poll is closed")));
  // Options count from 0, so a poll with three takes 0 to 2. An unset option passes this check.
  if (option && (*option < 0 || *option >= at->poll->options.size()))
    return _w.completeDone(done, std::unexpected(MessagingError::badArgument("no such option")));
  // The demo's person votes as its own id of the demo.
  const QString self = QString::fromLatin1(kMyId);
  ChatMessage m = *at.operator->();
  std::vector<PollVote> votes = m.poll->votes;
  // The old vote goes first, so a person has at most one, and changing a vote is the same as
  // casting it.
  std::erase_if(votes, [&](const PollVote& v) { return v.voter == self; });
  if (option) votes.push_back({self, *option});
  m.poll = m.poll->copyWith(std::nullopt, std::move(votes));
  // As on the service, the vote is the person's reaction with the option's keycap.
  auto& list = _w.reactions[messageId];
  // In the reaction list the person's own entry has an empty id, unlike the vote, which carries
  // self. Any earlier reaction of the person is replaced by the keycap, or just removed when the
  // vote is withdrawn.
  std::erase_if(list, [](const auto& p) { return p.first.isEmpty(); });
  // Keycaps count from 1: option 0 shows keycap 1.
  if (option) list.emplace_back(QString(), keycapOf(*option + 1));
  // Read back after the list has changed and before replace, so the message carries the votes and
  // the matching reactions together.
  m.reactions = _w.reactionList(messageId);
  _w.replace(std::move(m));
  _w.completeDone(done);
}

// Closing an already closed poll is accepted and only renews the text. After closing, vote refuses
// further changes.
void FakeRichContent::closePoll(const QString& messageId, const QString& fallback, DoneReply done) {
  Located at = _w.find(messageId);
  if (!at || at->deleted || !at->poll)
    return _w.completeDone(done, std::unexpected(MessagingError::badArgument("not a poll")));
  if (!at->outgoing)
    return _w.completeDone(
        done, std::unexpected(MessagingError::badState("only own polls can be closed")));
  ChatMessage m = *at.operator->();
  m.poll = m.poll->copyWith(true, std::nullopt);
  m.text = fallback;
  _w.replace(std::move(m));
  _w.completeDone(done);
}

void FakeRichContent::sendChecklist(const QString& chatId, const ChatChecklist& checklist,
                                    const QString& fallback, Reply<ChatMessage> done) {
  // Only title and items are taken over, so ticks in the caller's checklist are left behind.
  ChatChecklist c;
  c.title = checklist.title.trimmed();
  c.items = filled(checklist.items);
  if (c.items.isEmpty()) return _w.complete(done, refused("a checklist needs at least one item"));
  ChatMessage m;
  m.text = fallback;
  m.checklist = std::move(c);  // sent with nothing ticked
  _w.sendOwn(chatId, std::move(m), std::move(done));
}

// The set given is the whole new state, not an addition: an item left out becomes unticked.
void FakeRichContent::setChecklistDone(const QString& messageId, const QSet<int>& done,
                                       const QString& fallback, DoneReply reply) {
  Located at = _w.find(messageId);
  if (!at || at->deleted || !at->checklist)
    return _w.completeDone(reply, std::unexpected(MessagingError::badArgument("not a checklist")));
  if (!at->outgoing)
    return _w.completeDone(
        reply, std::unexpected(MessagingError::badState("only the author ticks a checklist")));
  ChatMessage m = *at.operator->();
  QSet<int> kept;
  // Numbers outside the list are dropped without an error. With three items, 0, 2 and 5 leave 0
  // and 2.
  for (int i : done)
    if (i >= 0 && i < m.checklist->items.size()) kept.insert(i);
  m.checklist->done = std::move(kept);
  m.text = fallback;
  _w.replace(std::move(m));
  _w.completeDone(reply);
}

void FakeRichContent::sendContact(const QString& chatId, const SharedContact& contact,
                                  const QString& fallback, Reply<ChatMessage> done) {
  // Either a phone or an account id is enough, but the name must hold more than spaces.
  if (contact.name.trimmed().isEmpty() || (contact.phone.isEmpty() && contact.userId.isEmpty()))
    return _w.complete(done, refused("a contact needs a name and a phone or an account"));
  ChatMessage m;
  m.text = fallback;
  m.contact = SharedContact{contact.name.trimmed(), contact.phone, contact.userId};
  _w.sendOwn(chatId, std::move(m), std::move(done));
}

}  // namespace orlind::app
