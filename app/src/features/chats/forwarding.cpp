#include "features/chats/forwarding.h"

#include <QPointer>
#include <algorithm>
#include <memory>

#include "data/messaging/messaging_repository.h"
#include "features/chats/message_menu.h"

namespace orlind::app {

std::vector<ChatSummary> forwardTargets(std::vector<ChatSummary> chats) {
  std::stable_sort(chats.begin(), chats.end(), [](const ChatSummary& a, const ChatSummary& b) {
    if (a.archived != b.archived) return !a.archived;
    const qint64 ta = a.lastAt ? a.lastAt->toMSecsSinceEpoch() : 0;
    const qint64 tb = b.lastAt ? b.lastAt->toMSecsSinceEpoch() : 0;
    return ta > tb;
  });
  return chats;
}

bool forwardMatches(const ChatSummary& chat, const QString& name, const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty() || name.toLower().contains(q)) return true;
  auto digits = [](const QString& s) {
    QString out;
    for (QChar c : s) {
      if (c.isDigit()) out += c;
    }
    return out;
  };
  const QString qd = digits(q);
  if (qd.size() < 3 || !chat.phone) return false;
  return digits(*chat.phone).contains(qd);
}

namespace {
struct Run {
  MessagingRepository* repo = nullptr;
  QPointer<QObject> context;
  std::vector<ChatMessage> messages;
  QStringList targets;
  size_t message = 0;
  qsizetype target = 0;
  ForwardResult result;
  std::function<void(ForwardResult)> done;
};

void step(std::shared_ptr<Run> run);

void finish(const std::shared_ptr<Run>& run) {
  for (const QString& t : run->targets) {
    if (run->result.sent.value(t).size() < run->messages.size()) run->result.failed << t;
  }
  if (run->done) run->done(std::move(run->result));
}

void next(std::shared_ptr<Run> run) {
  if (!run->context) return;  // the page went away: nothing more is sent
  step(std::move(run));
}

void step(std::shared_ptr<Run> run) {
  if (run->message >= run->messages.size()) return finish(run);
  const ChatMessage& m = run->messages[run->message];
  if (m.attachment) {
    // One call for all chats; a refusal leaves this message out everywhere.
    run->repo->forwardAttachment(m.id, run->targets, [run](MessagingResult<std::vector<ChatMessage>> r) {
      if (r) {
        for (ChatMessage& c : *r) run->result.sent[c.chatId].push_back(std::move(c));
      }
      ++run->message;
      next(run);
    });
    return;
  }
  if (run->target >= run->targets.size()) {
    run->target = 0;
    ++run->message;
    return step(run);
  }
  const QString chat = run->targets[run->target];
  run->repo->sendText(chat, m.text, std::nullopt, [run, chat](MessagingResult<ChatMessage> r) {
    if (r) run->result.sent[chat].push_back(std::move(*r));
    ++run->target;
    next(run);
  });
}
}  // namespace

void sendCopies(MessagingRepository& repo, QObject* context, std::vector<ChatMessage> messages,
                QStringList targets, std::function<void(ForwardResult)> done) {
  auto run = std::make_shared<Run>();
  run->repo = &repo;
  run->context = context;
  for (const QString& t : targets) {
    if (!t.isEmpty() && !run->targets.contains(t)) run->targets << t;
  }
  run->done = std::move(done);
  for (ChatMessage& m : messages) {
    if (canForward(m)) run->messages.push_back(std::move(m));
  }
  step(run);
}

}  // namespace orlind::app
