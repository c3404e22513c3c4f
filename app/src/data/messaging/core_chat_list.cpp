// The core-backed repository's chats and chat list.

#include <functional>
#include <limits>

#include "data/messaging/chat_state.h"
#include "data/messaging/core_concerns.h"
#include "shell/background_work.h"
#include "shell/startup_log.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;
using namespace core_repository;

}  // namespace

// The reply goes into whenOpen twice, once inside the work to do and once through failInto, so
// both hold the same shared object; a plain move could serve only one of them.
void CoreChatList::listChats(Reply<std::vector<ChatSummary>> done) {
  // Thousands of chats: turning them into the app's form and ordering them (newest first, as
  // the chat list keeps them) runs on a worker, and the list is handed over whole.
  auto reply = std::make_shared<Reply<std::vector<ChatSummary>>>(std::move(done));
  _c.whenOpen(
      [receiver = _c.receiver(), reply](const Handle& m) {
        m->listChats().then(receiver, [receiver, reply](const auto& r) {
          // With nobody to answer, the conversion and the sort are skipped as well.
          if (!*reply) return;
          if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), false)));
          // The job takes its own copy of the list, because `r` refers to the callback's argument
          // and the worker may run after that has gone.
          inBackground<std::vector<ChatSummary>>(
              receiver,
              [listed = *r] {
                std::vector<ChatSummary> chats = each<ChatSummary>(listed, core_forms::summary);
                sortChatsByKey(chats, lastAtMs, std::greater<qint64>());
                return chats;
              },
              [reply](std::vector<ChatSummary> chats) {
                if (*reply) (*reply)(MessagingResult<std::vector<ChatSummary>>(std::move(chats)));
              });
        });
      },
      CoreRepositoryContext::failInto(reply));
}

// Unlike listChats, this neither sorts nor goes through inBackground itself: the chats keep the
// order in which the core returned them.
void CoreChatList::listChatStart(int limit, Reply<ChatListStart> done) {
  _c.ask(
      std::move(done), false,
      [limit](const gen::Messenger& m) { return m.firstChats(unsignedOf(limit)); },
      [](const gen::ChatListStart& s) {
        // The archived count is unsigned, so it is capped before the cast: 3000000000 becomes
        // 2147483647 instead of a negative number.
        return ChatListStart{
            each<ChatSummary>(s.chats, core_forms::summary),
            static_cast<int>(std::min<std::uint32_t>(s.archived, std::numeric_limits<int>::max()))};
      });
}

void CoreChatList::listedChat(const QString& chatId, Reply<std::optional<ChatSummary>> done) {
  _c.ask(
      std::move(done), false, [chatId](const gen::Messenger& m) { return m.listedChat(chatId); },
      [](const std::optional<gen::ChatSummary>& c) {
        // A chat the core does not list is a successful answer holding nothing, not an error.
        return c ? std::optional<ChatSummary>(core_forms::summary(*c))
                 : std::optional<ChatSummary>();
      });
}

void CoreChatList::deleteChat(const QString& chatId, DoneReply done) {
  // The id is captured by value: the call waits for the messenger to open, and the caller's string
  // may be gone by then.
  _c.act(std::move(done), [chatId](const gen::Messenger& m) { return m.deleteChat(chatId); });
}

void CoreChatList::setChatFlags(const QString& chatId, std::optional<bool> archived,
                                std::optional<bool> muted, std::optional<bool> pinned,
                                DoneReply done) {
  // The core takes them as muted, pinned, archived.
  _c.act(std::move(done), [chatId, archived, muted, pinned](const gen::Messenger& m) {
    // All three are std::optional<bool>, so a swapped pair would still compile and could archive a
    // chat that was meant to be muted.
    return m.setChatFlags(chatId, muted, pinned, archived);
  });
}

void CoreChatList::setChatTimer(const QString& chatId, int seconds, DoneReply done) {
  // Tested before unsignedOf sees the value. Zero passes and goes to the core like any positive
  // number of seconds.
  if (seconds < 0) {
    // Refused rather than read as "off": the caller meant some timer.
    return _c.refuseLater(std::move(done), MessagingError::badArgument("negative timer"));
  }
  // A refusal says its cause in the log; the screen only says that it failed.
  DoneReply logged = [done = std::move(done)](Done r) {
    // The log comes before the hand-over, since `done` takes `r` by move, and it is written even
    // when there is no reply to call.
    if (!r)
      startupLog(QStringLiteral("chats: the timer was not changed (%1)").arg(r.error().message));
    if (done) done(std::move(r));
  };
  _c.act(std::move(logged), [chatId, seconds](const gen::Messenger& m) {
    return m.setChatTimer(chatId, unsignedOf(seconds));
  });
}

void CoreChatList::setChatBlockScreenshots(const QString& chatId, bool block, DoneReply done) {
  _c.act(std::move(done), [chatId, block](const gen::Messenger& m) {
    return m.setChatBlockScreenshots(chatId, block);
  });
}

void CoreChatList::markRead(const QString& chatId, DoneReply done) {
  _c.act(std::move(done), [chatId](const gen::Messenger& m) { return m.markRead(chatId); });
}

void CoreChatList::setTyping(const QString& chatId, bool typing, DoneReply done) {
  _c.act(std::move(done),
         [chatId, typing](const gen::Messenger& m) { return m.setTyping(chatId, typing); });
}

}  // namespace orlind::app
