// The core-backed repository's cards sent with a plain-text fallback: polls, checklists,
// contacts, locations and meetings.

#include "data/messaging/core_concerns.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
using namespace core_repository;

}  // namespace

// Poll conversion runs in the capture, before ask() is entered, so the closure owns its own copies
// and the caller's references need not outlive this call. The other sends in this file follow the
// same pattern, and core_forms::message turns the core's answer into the ChatMessage handed to
// done.
void CoreRichContent::sendPoll(const QString& chatId, const ChatPoll& poll, const QString& fallback,
                               Reply<ChatMessage> done) {
  _c.ask(
      std::move(done), true,
      [chatId, fallback, p = core_forms::pollToCore(poll)](const gen::Messenger& m) {
        return m.sendPoll(chatId, fallback, p);
      },
      core_forms::message);
}

// An empty option travels on as an empty index and stays distinct from option 0: nullopt gives
// nullopt, 0 gives 0, 2 gives 2, and -1 is refused without calling the core.
void CoreRichContent::vote(const QString& messageId, std::optional<int> option, DoneReply done) {
  if (option && *option < 0) {
    // A negative index names no option; it is not read as a withdrawal.
    return _c.refuseLater(std::move(done), MessagingError::badArgument("no such option"));
  }
  std::optional<std::uint32_t> index;
  // The sign check above must come first, because an unsigned index cannot carry a negative value.
  if (option) index = unsignedOf(*option);
  _c.act(std::move(done),
         [messageId, index](const gen::Messenger& m) { return m.vote(messageId, index); });
}

// The poll itself is not passed, only the message id and the new fallback text, and the reply
// carries no message back, hence act() instead of ask().
void CoreRichContent::closePoll(const QString& messageId, const QString& fallback, DoneReply done) {
  _c.act(std::move(done), [messageId, fallback](const gen::Messenger& m) {
    return m.closePoll(messageId, fallback);
  });
}

void CoreRichContent::sendChecklist(const QString& chatId, const ChatChecklist& checklist,
                                    const QString& fallback, Reply<ChatMessage> done) {
  _c.ask(
      std::move(done), true,
      [chatId, fallback, c = core_forms::checklistToCore(checklist)](const gen::Messenger& m) {
        return m.sendChecklist(chatId, fallback, c);
      },
      core_forms::message);
}

// Mind the names: done is the set of ticked items here, while the callback is reply. The set is
// converted in the capture, so later changes to the caller's set do not reach the call.
void CoreRichContent::setChecklistDone(const QString& messageId, const QSet<int>& done,
                                       const QString& fallback, DoneReply reply) {
  _c.act(std::move(reply),
         [messageId, fallback, ticked = core_forms::tickedToCore(done)](const gen::Messenger& m) {
           return m.setChecklistDone(messageId, fallback, ticked);
         });
}

// The card is filled by position, so userId, name and phone must stay in the order in which
// gen::ContactCard declares them.
void CoreRichContent::sendContact(const QString& chatId, const SharedContact& contact,
                                  const QString& fallback, Reply<ChatMessage> done) {
  _c.ask(
      std::move(done), true,
      [chatId, fallback, card = gen::ContactCard{contact.userId, contact.name, contact.phone}](
          const gen::Messenger& m) { return m.sendContact(chatId, fallback, card); },
      core_forms::message);
}

void CoreLocations::sendLocation(const QString& chatId, const ChatLocation& location,
                                 const QString& fallback, Reply<ChatMessage> done) {
  const gen::Location wire = core_forms::location(location);
  _c.ask(
      std::move(done), true,
      [chatId, fallback, wire](const gen::Messenger& m) {
        return m.sendLocation(chatId, fallback, wire);
      },
      core_forms::message);
}

// Uses the same conversion as sendLocation but addresses an existing message by its id, so no chat
// id is needed and only success or failure is reported.
void CoreLocations::updateLocation(const QString& messageId, const ChatLocation& location,
                                   const QString& fallback, DoneReply done) {
  const gen::Location wire = core_forms::location(location);
  _c.act(std::move(done), [messageId, fallback, wire](const gen::Messenger& m) {
    return m.updateLocation(messageId, fallback, wire);
  });
}

void CoreMeetings::sendMeeting(const QString& chatId, const MeetingCard& card,
                               const QString& fallback, Reply<ChatMessage> done) {
  _c.ask(
      std::move(done), true,
      [chatId, fallback, wire = core_forms::meetingToCore(card)](const gen::Messenger& m) {
        return m.sendMeeting(chatId, fallback, wire);
      },
      core_forms::message);
}

// The whole card is converted and sent, not just the changed fields, so callers must pass a
// complete card.
void CoreMeetings::editMeeting(const QString& messageId, const MeetingCard& card,
                               const QString& fallback, DoneReply done) {
  _c.act(std::move(done),
         [messageId, fallback, wire = core_forms::meetingToCore(card)](const gen::Messenger& m) {
           return m.editMeeting(messageId, fallback, wire);
         });
}

}  // namespace orlind::app
