/*
 * Sends copies of messages to other chats as a chain of asynchronous steps, one send at a time.
 * sendCopies builds a shared Run, and `step` picks the way for the current message: reuse of the
 * stored attachment, a download first, or a send per chat. Each callback records its answer in the
 * Run and starts the next step, until `finish` hands over the result. Callbacks first check the
 * Run's context and go no further once it is gone. ForwardFlow wraps this with the trust questions
 * before the run and again for chats that refused.
 */
#include "features/chats/forwarding.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <memory>

#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "features/message_views/message_menu.h"
#include "features/safety/peer_trust.h"

namespace orlind::app {

// Each chat is reduced to its archived flag and last activity, so an archived chat active a minute
// ago still sorts below an unarchived one idle for a year.
std::vector<ChatSummary> forwardTargets(std::vector<ChatSummary> chats) {
  sortChatsByKey(
      chats, [](const ChatSummary& c) { return std::pair<bool, qint64>(c.archived, lastAtMs(c)); },
      [](const std::pair<bool, qint64>& a, const std::pair<bool, qint64>& b) {
        if (a.first != b.first) return !a.first;
        return a.second > b.second;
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
  // Digits are compared without separators: "0-12" becomes "012" and is found in "+49 170 1234",
  // which becomes "491701234". With fewer than three digits only the name can match.
  const QString qd = digits(q);
  if (qd.size() < 3 || !chat.phone) return false;
  return digits(*chat.phone).contains(qd);
}

namespace {

bool hasLocal(const ChatMessage& m) {
  return m.attachment && m.attachment->localPath && !m.attachment->localPath->isEmpty();
}

// The state of one run, kept alive by the shared pointer that pending callbacks hold. `message`
// and `target` index the copy being sent; `reuseTried` concerns the current message only.
struct Run {
  ForwardEnv env;
  QPointer<QObject> context;
  std::vector<ChatMessage> messages;
  QStringList targets;
  size_t message = 0;
  qsizetype target = 0;
  bool reuseTried = false;
  ForwardResult result;
  std::function<void(ForwardResult)> done;
  bool anySent() const {
    return std::ranges::any_of(result.sent, [](const auto& copies) { return !copies.empty(); });
  }
};

void step(std::shared_ptr<Run> run);
void perChat(std::shared_ptr<Run> run);

void finish(const std::shared_ptr<Run>& run) {
  for (const QString& t : run->targets) {
    // Counting copies covers both a failed send and a run stopped early: with 3 messages, a chat
    // holding 2 copies is listed as failed.
    if (run->result.sent.value(t).size() < run->messages.size()) run->result.failed << t;
  }
  if (run->done) run->done(std::move(run->result));
}

void next(std::shared_ptr<Run> run) {
  if (!run->context) return;  // the page went away: nothing more is sent
  step(std::move(run));
}

void nextMessage(std::shared_ptr<Run> run) {
  ++run->message;
  run->target = 0;
  run->reuseTried = false;
  next(std::move(run));
}

// Copies are filed under their own chat id, so one answer covering several chats may list those
// chats in any order.
void addCopies(Run& run, std::vector<ChatMessage> copies) {
  for (ChatMessage& c : copies) run.result.sent[c.chatId].push_back(std::move(c));
}

// Reads the chat 100 messages at a time for `id`: at most 100 pages.
void findMessage(std::shared_ptr<Run> run, QString chatId, QString id, std::optional<QString> cursor,
                 int pagesLeft, std::function<void(std::optional<ChatMessage>)> found) {
  if (pagesLeft <= 0) return found(std::nullopt);
  run->env.messages->listMessages(
      chatId, 100, cursor,
      [run, chatId, id, cursor, pagesLeft, found](MessagingResult<std::vector<ChatMessage>> r) {
        if (!run->context) return;
        if (!r || r->empty()) return found(std::nullopt);
        for (const ChatMessage& m : *r) {
          if (m.id == id) return found(m);
        }
        const QString last = r->back().id;
        // A page ending on the cursor itself made no progress, so the search stops instead of
        // asking for the same page again.
        if (cursor && last == *cursor) return found(std::nullopt);
        findMessage(run, chatId, id, last, pagesLeft - 1, found);
      });
}

// Downloads the message's attachment and answers the fresh message with its
// file here, or none: a failed, cancelled or removed download, or none within
// the bounded wait.
void ensureDownloaded(std::shared_ptr<Run> run, const ChatMessage& m,
                      std::function<void(std::optional<ChatMessage>)> done) {
  if (!m.attachment || hasLocal(m)) return done(m);
  struct Wait {
    QPointer<QObject> listener;
    SimulationClock::TimerId timer = 0;
    bool over = false;
  };
  auto wait = std::make_shared<Wait>();
  wait->listener = new QObject(run->context.data());
  const QString id = m.id;
  const QString chatId = m.chatId;
  // An event, the timer and a failed start can each end the wait; `over` lets only the first
  // through, so `done` is not called twice.
  auto end = [run, wait, id, chatId, done](bool ok) {
    if (wait->over) return;
    wait->over = true;
    if (wait->timer) run->env.clock->cancel(wait->timer);
    if (wait->listener) wait->listener->deleteLater();
    if (!run->context) return;
    if (!ok) return done(std::nullopt);
    // The run's own copy of the message still lacks a local path, so the chat is read again to get
    // it.
    findMessage(run, chatId, id, std::nullopt, 100, [done](std::optional<ChatMessage> fresh) {
      done(fresh && hasLocal(*fresh) ? fresh : std::nullopt);
    });
  };
  // Connected before the download is requested, so that an event raised during that call is not
  // missed.
  QObject::connect(run->env.events, &MessagingEvents::event, wait->listener,
                   [id, end](const MessagingEvent& e) {
                     using K = MessagingEvent::Kind;
                     if (e.kind == K::TransferProgress && e.messageId == id && !e.upload) {
                       if (e.transfer == TransferState::Done) end(true);
                       if (e.transfer == TransferState::Failed || e.transfer == TransferState::None) end(false);
                     } else if (e.kind == K::MessageUpdated && e.message && e.message->id == id &&
                                hasLocal(*e.message)) {
                       end(true);
                     } else if (e.kind == K::MessageRemoved && e.messageId == id) {
                       end(false);
                     }
                   });
  wait->timer = run->env.clock->schedule(kForwardDownloadWaitMs, [wait, end] {
    // The timer has fired, so `end` must not cancel it; zero means none is pending.
    wait->timer = 0;
    end(false);
  });
  run->env.media->downloadAttachment(id, std::nullopt, [end](Done r) {
    if (!r) end(false);
  });
}

// A copy of the file in the forward folder, or none when it cannot be made.
std::optional<QString> copyForSending(const Run& run, const QString& path) {
  static quint64 serial = 0;
  const QString folder = run.env.tempFolder.isEmpty() ? QDir::tempPath() : run.env.tempFolder;
  if (!QDir().mkpath(folder)) return std::nullopt;
  const qint64 micros = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000;
  // The time moves in whole milliseconds (times 1000), so the serial is what keeps two copies made
  // within one millisecond apart. QFile::copy does not overwrite an existing file.
  const QString target = QDir(folder).filePath(forwardCopyName(path, micros, ++serial));
  if (!QFile::copy(path, target)) return std::nullopt;
  return target;
}

// One message to every chat: the stored attachment reused when the service
// can, else each chat on its own.
void forwardMessage(std::shared_ptr<Run> run) {
  const ChatMessage& m = run->messages[run->message];
  if (!m.attachment) return perChat(std::move(run));
  run->env.messages->forwardAttachment(m.id, run->targets, [run](MessagingResult<std::vector<ChatMessage>> r) {
    if (!run->context) return;
    if (r) {
      addCopies(*run, std::move(*r));
      return nextMessage(run);
    }
    perChat(run);
  });
}

// Sends the current message to one target at a time: `add` records the answer, advances `target`
// and calls back here. Past the last target the run turns to the next message.
void perChat(std::shared_ptr<Run> run) {
  if (!run->context) return;
  if (run->target >= run->targets.size()) return nextMessage(std::move(run));
  const ChatMessage& m = run->messages[run->message];
  const QString chat = run->targets[run->target];
  auto add = [run, chat](MessagingResult<ChatMessage> r) {
    if (r) {
      run->result.sent[chat].push_back(std::move(*r));
    } else if (r.error().kind == MessagingError::Kind::VerificationBroken &&
               !run->result.refused.contains(chat)) {
      run->result.refused << chat;
    }
    ++run->target;
    perChat(run);
  };
  if (!m.attachment) return run->env.messages->sendText(chat, m.text, std::nullopt, add);
  const std::optional<QString> copy = hasLocal(m) ? copyForSending(*run, *m.attachment->localPath) : std::nullopt;
  // Goes through `add` like a failed send, so the loop still moves on to the next chat.
  if (!copy) return add(std::unexpected(MessagingError::badState("no local file")));
  const Attachment& a = *m.attachment;
  // The copy on disk has a generated name, so the name sent along comes from the attachment, or
  // else from the original local path.
  QString name = a.fileName.value_or(QString());
  if (name.isEmpty()) name = QFileInfo(*a.localPath).fileName();
  const std::optional<QString> caption = m.text.trimmed().isEmpty() ? std::nullopt : std::optional(m.text);
  run->env.messages->sendFile(chat, *copy, name, a.mimeType, caption, std::nullopt, add);
}

// Entered once per message, and a second time when reuse fails for a file that is not here:
// `reuseTried` is then set, so that pass goes on to the download.
void step(std::shared_ptr<Run> run) {
  if (run->message >= run->messages.size()) return finish(run);
  const ChatMessage& m = run->messages[run->message];
  if (!m.attachment || hasLocal(m)) return forwardMessage(std::move(run));
  if (!run->reuseTried) {
    // Not here: reused on the service when it can be, without a download.
    run->reuseTried = true;
    run->env.messages->forwardAttachment(m.id, run->targets, [run](MessagingResult<std::vector<ChatMessage>> r) {
      if (!run->context) return;
      if (!r) return step(run);
      addCopies(*run, std::move(*r));
      nextMessage(run);
    });
    return;
  }
  if (run->env.snack) run->env.snack("forwardDownloading");
  ensureDownloaded(run, m, [run](std::optional<ChatMessage> fresh) {
    if (!run->context) return;
    if (run->env.snack) run->env.snack("");
    if (!fresh) {
      if (run->env.snack) run->env.snack("forwardDownloadFailed");
      // Copies of earlier messages may already have gone out; `none` is set only when there are
      // none at all, and ForwardFlow then skips its questions.
      run->result.none = !run->anySent();
      return finish(run);
    }
    // forwardMessage reads the message from the run, so the fresh one with its local path has to
    // be stored first.
    run->messages[run->message] = std::move(*fresh);
    forwardMessage(run);
  });
}
}  // namespace

// The folder is cut off first, so its dots do not count: "/a.b/photo.jpg" with 5000 and 7 gives
// "fwd5000-7.jpg", while "/a.b/photo" gives "fwd5000-7".
QString forwardCopyName(const QString& sourcePath, qint64 micros, quint64 serial) {
  const QString last = sourcePath.mid(std::max(sourcePath.lastIndexOf('/'), sourcePath.lastIndexOf('\\')) + 1);
  const qsizetype dot = last.lastIndexOf('.');
  const QString ext = dot >= 0 ? last.mid(dot) : QString();
  return QStringLiteral("fwd%1-%2%3").arg(micros).arg(serial).arg(ext);
}

void sendCopies(const ForwardEnv& env, std::vector<ChatMessage> messages, QStringList targets,
                std::function<void(ForwardResult)> done) {
  auto run = std::make_shared<Run>();
  run->env = env;
  if (!run->env.clock) run->env.clock = systemSimulationClock();
  run->context = env.context;
  // A chat chosen twice gets one copy of each message: "a", "", "a" leaves just "a".
  for (const QString& t : targets) {
    if (!t.isEmpty() && !run->targets.contains(t)) run->targets << t;
  }
  run->done = std::move(done);
  for (ChatMessage& m : messages) {
    if (canForward(m)) run->messages.push_back(std::move(m));
  }
  step(run);
}

// ---- the flow with its trust questions ----------------------------------------

ForwardFlow::ForwardFlow(ForwardEnv env, TrustDialogs* dialogs, ProviderScope* scope,
                         QObject* parent)
    : QObject(parent), _env(std::move(env)), _dialogs(dialogs), _scope(scope) {
  // Replaces whatever context the caller passed, so destroying the flow stops its run at the next
  // callback.
  _env.context = this;
}

void ForwardFlow::start(std::vector<ChatMessage> messages, QStringList targets) {
  if (_running) return;
  _running = true;
  _messages.clear();
  // Filtered as in sendCopies, because `end` compares the copies with the size of this list: a
  // message that cannot be forwarded would make a fully served chat count as failed.
  for (ChatMessage& m : messages) {
    if (canForward(m)) _messages.push_back(std::move(m));
  }
  _targets.clear();
  for (const QString& t : targets) {
    if (!t.isEmpty() && !_targets.contains(t)) _targets << t;
  }
  _result = {};
  _refused.clear();
  if (!_scope) return send();
  confirmBrokenTargets(_dialogs, *_scope, _targets,
                       [self = QPointer(this)](std::optional<QStringList> chosen) {
                         if (!self) return;
                         if (!chosen) {
                           // Abandoned ("Compare", or the screen went away): nothing is forwarded.
                           self->_running = false;
                           return;
                         }
                         self->_targets = std::move(*chosen);
                         self->send();
                       });
}

void ForwardFlow::send() {
  if (_targets.isEmpty()) return end({});
  // The bare `this` relies on the flow being the run's context: the run does not reach its done
  // callback after the flow is gone.
  sendCopies(_env, _messages, _targets, [this](ForwardResult r) { afterSend(std::move(r)); });
}

void ForwardFlow::afterSend(ForwardResult r) {
  if (r.none) return end(std::move(r));
  _result = std::move(r);
  _refused = _result.refused;
  askNextRefused();
}

// Takes the refused chats one by one; the next question waits for the previous answer and its
// retry. A retry sends all the messages to that one chat, and an empty list reports the gathered
// result.
void ForwardFlow::askNextRefused() {
  if (_refused.isEmpty() || !_scope) return end(std::move(_result));
  const QString chat = _refused.takeFirst();
  askAfterRefusal(_dialogs, *_scope, chat, [self = QPointer(this), chat](bool again) {
    if (!self) return;
    if (!again) return self->askNextRefused();
    sendCopies(self->_env, self->_messages, {chat}, [self, chat](ForwardResult r) {
      if (!self) return;
      // The retry's copies replace the chat's entry. A second refusal is not asked about again,
      // since the retry's `refused` is not read.
      self->_result.sent.remove(chat);
      if (!r.sent.value(chat).empty()) self->_result.sent[chat] = r.sent.value(chat);
      self->askNextRefused();
    });
  });
}

void ForwardFlow::end(ForwardResult r) {
  // Worked out anew, because retries may have changed the counts and `_targets` holds only the
  // chats left after the first question.
  r.failed.clear();
  for (const QString& t : _targets) {
    if (r.sent.value(t).size() < _messages.size()) r.failed << t;
  }
  // Cleared before the signal, so slots of `finished` already see running() as false.
  _running = false;
  emit finished(r, _targets);
}

}  // namespace orlind::app
