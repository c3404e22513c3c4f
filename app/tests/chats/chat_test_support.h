#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <memory>
#include <vector>

#include "demo/fake_messaging_repository.h"
#include "features/chats/chat_page_controller.h"

namespace orlind::app::testing {

// Runs queued replies and events until none is left.
inline void drain() {
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The controller of a conversation page item ("chat-page"), or none.
inline ChatPageController* controllerOf(QObject* page) {
  if (!page) return nullptr;
  for (QObject* c : page->children()) {
    if (auto* pc = qobject_cast<ChatPageController*>(c)) return pc;
  }
  return nullptr;
}

// A demo repository on a manual clock, with its events recorded.
struct DemoRepo {
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  std::unique_ptr<FakeMessagingRepository> repo = std::make_unique<FakeMessagingRepository>(clock);
  std::vector<MessagingEvent> events;

  DemoRepo() {
    QObject::connect(repo.get(), &MessagingEvents::event,
                     [this](const MessagingEvent& e) { events.push_back(e); });
  }
  void step(int ms) {
    clock->advance(ms);
    drain();
  }
  // Sends and answers the stored message.
  ChatMessage send(const QString& chat, const QString& text,
                   std::optional<QString> replyTo = std::nullopt) {
    std::optional<MessagingResult<ChatMessage>> got;
    repo->sendText(chat, text, replyTo, [&](MessagingResult<ChatMessage> r) { got = r; });
    drain();
    return got && *got ? **got : ChatMessage{};
  }
  template <class T, class Call>
  MessagingResult<T> ask(Call call) {
    std::optional<MessagingResult<T>> got;
    call([&](MessagingResult<T> r) { got = std::move(r); });
    drain();
    if (!got) clock->advance(FakeMessagingRepository::kStepMs), drain();
    return got ? std::move(*got) : MessagingResult<T>(std::unexpected(MessagingError{}));
  }
  Done askDone(const std::function<void(DoneReply)>& call) {
    std::optional<Done> got;
    call([&](Done r) { got = r; });
    drain();
    return got ? *got : Done(std::unexpected(MessagingError{}));
  }
  std::optional<ChatMessage> message(const QString& chat, const QString& id) {
    auto page = ask<std::vector<ChatMessage>>(
        [&](auto done) { repo->listMessages(chat, 100000, std::nullopt, done); });
    for (const ChatMessage& m : *page) {
      if (m.id == id) return m;
    }
    return std::nullopt;
  }
  MessageStatus status(const QString& chat, const QString& id) { return message(chat, id)->status; }
  // Fills a chat with `count` incoming and outgoing texts "n 1".."n count", oldest first.
  void fill(const QString& chat, int count) {
    std::vector<ChatMessage> list;
    for (int i = 1; i <= count; ++i) {
      ChatMessage m;
      m.id = repo->nextMessageId();
      m.outgoing = i % 3 == 0;
      m.text = "n " + QString::number(i);
      m.sentAt = repo->nextMessageTime();
      m.status = m.outgoing ? MessageStatus::Delivered : MessageStatus::Delivered;
      list.push_back(std::move(m));
    }
    repo->seedMessages(chat, std::move(list));
    drain();
  }
};

}  // namespace orlind::app::testing
