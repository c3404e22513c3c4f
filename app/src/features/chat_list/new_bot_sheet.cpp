/*
 * Runs a conversation with a bot channel: it picks the channel, finds its folder list, sends a
 * request and polls for the answer. start leads through chooseChannel to findList, while
 * createFromName and pickFolder share createRemote. Before sending, the ids of the messages
 * already there are marked, so that an older answer is not taken for the new one. waitFor then
 * reads the newest messages again and again until a probe finds something or the tries run out.
 * The steps set _mode, _busy, _listLoading, _error and _info, and call update so that QML learns
 * of it.
 */
#include "features/chat_list/new_bot_sheet.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "features/chat_list/chat_list_wiring.h"
#include "bots/bot_cleanup_run.h"

namespace orlind::app {
namespace {

bool hasFolderButton(const ChatMessage& m) {
  return std::any_of(m.buttons.begin(), m.buttons.end(),
                     [](const BotButton& b) { return b.id.startsWith(kNewBotListPrefix); });
}

}  // namespace

std::optional<ChatSummary> newBotChannel(const std::vector<ChatSummary>& chats) {
  std::optional<ChatSummary> best;
  const auto seen = [](const ChatSummary& c) {
    return c.botOnlineAt && c.botOnlineAt->isValid() ? c.botOnlineAt->toMSecsSinceEpoch() : 0;
  };
  for (const ChatSummary& c : chats) {
    if (!c.bot || c.group) continue;
    // The strict comparison keeps the earlier chat on a tie, so among bots never seen the first in
    // the list wins.
    if (!best || seen(c) > seen(*best)) best = c;
  }
  return best;
}

bool botOnline(const std::optional<QDateTime>& seen, const QDateTime& now) {
  if (!seen || !seen->isValid()) return false;
  // Exactly 300,000 ms still counts as online, 300,001 does not. A time later than now gives a
  // negative difference and counts as online too.
  return seen->msecsTo(now) <= 300'000;
}

QString newBotRequest(const QString& name) {
  static const QRegularExpression blanks("\\s+");
  // A line break counts as white space as well, so the request stays on one line: "my", a break
  // and "bot" become "/newbot my bot".
  return "/newbot " + QString(name).replace(blanks, " ").trimmed();
}

QSet<QString> newBotMark(const std::vector<ChatMessage>& newestFirst) {
  QSet<QString> ids;
  for (const ChatMessage& m : newestFirst) ids.insert(m.id);
  return ids;
}

std::optional<ChatMessage> newBotLastList(const std::vector<ChatMessage>& newestFirst) {
  for (const ChatMessage& m : newestFirst) {
    if (m.outgoing || m.deleted || !hasFolderButton(m)) continue;
    const bool chosen = std::any_of(m.buttons.begin(), m.buttons.end(),
                                    [](const BotButton& b) { return b.pressed; });
    // The newest list decides alone: once it has been answered, an older list with open buttons is
    // not offered instead.
    if (chosen) return std::nullopt;
    return m;
  }
  return std::nullopt;
}

std::optional<ChatMessage> newBotListAfter(const std::vector<ChatMessage>& newestFirst,
                                           const QSet<QString>& marked) {
  for (const ChatMessage& m : newestFirst) {
    if (m.outgoing || marked.contains(m.id)) continue;
    // A text without buttons that mentions "/newbot" also counts as the answer. It ends the wait,
    // and newBotFolders then gets no folders from it.
    if (hasFolderButton(m) || (m.buttons.empty() && m.text.contains("/newbot"))) return m;
  }
  return std::nullopt;
}

std::optional<NewBotAnswer> newBotAnswerAfter(const std::vector<ChatMessage>& newestFirst,
                                              const QSet<QString>& marked) {
  for (const ChatMessage& m : newestFirst) {
    if (m.outgoing || marked.contains(m.id)) continue;
    for (const BotButton& b : m.buttons) {
      if (!b.id.startsWith(kNewBotOpenPrefix)) continue;
      // What follows the prefix is the chat id: "orlind-open:abc" gives "abc". An id that is empty
      // or holds a slash is passed over and the search goes on.
      const QString chat = b.id.mid(int(qstrlen(kNewBotOpenPrefix)));
      // The id becomes a route: one non-empty path segment only.
      if (!chat.isEmpty() && !chat.contains('/')) return NewBotMade{chat};
    }
    // Looked at after the buttons, so within one message a usable open button wins over the
    // failure mark.
    if (m.text.startsWith(QStringLiteral("❌"))) return NewBotFailed{m.text};
  }
  return std::nullopt;
}

std::vector<BotButton> newBotFolders(const ChatMessage& list) {
  std::vector<BotButton> out;
  for (const BotButton& b : list.buttons) {
    if (b.id.startsWith(kNewBotListPrefix) && !b.pressed) out.push_back(b);
  }
  return out;
}

int newBotTries(int seconds, int intervalMs) {
  // An interval of zero or less would break the division, so it means a single probe.
  if (intervalMs <= 0) return 1;
  // 20 seconds at 1000 ms make 20 tries; at 3000 ms they make 7, as 6.67 is rounded up.
  const double tries = std::ceil(double(seconds) * 1000.0 / double(intervalMs));
  return int(std::clamp(tries, 1.0, 100000.0));
}

QString newBotCleanError(const QString& text) {
  static const QRegularExpression prefix("^(Bad state|Invalid argument\\(s\\)|Exception): ");
  // The pattern is tied to the start of the text, so one prefix goes and a second one behind it
  // stays.
  return QString(text).remove(prefix);
}

// ---- NewBotSheetController --------------------------------------------------

NewBotSheetController::NewBotSheetController(QObject* parent) : QObject(parent) {
  _watch.look();
}

NewBotSheetController::NewBotSheetController(Ports ports, QObject* parent)
    : QObject(parent), _s(ports), _clock(ports.clock) {
  _watch.look();
  start();
}

NewBotSheetController::~NewBotSheetController() {
  // A wait that is still running stops here: nothing probes a closed sheet.
  if (_timer && _clock) _clock->cancel(*_timer);
}

void NewBotSheetController::componentComplete() {
  // A controller built with its ports has already started; going on would run the search for the
  // channel twice.
  if (_s) return;
  wireOnce(_s, this, newBotSheetPorts);
  if (!_s) return;
  _clock = _s->clock;
  start();
}

// Worked out from the clock at each call, so the result can change between two calls without any
// new message.
bool NewBotSheetController::online() const {
  return _channel && _s && botOnline(_channel->botOnlineAt, _clock->now());
}

QString NewBotSheetController::channelTitle() const {
  return _channel ? _channel->name.value_or(QString()) : QString();
}

void NewBotSheetController::update() {
  // The rows are derived afresh from _mode and _list, so a step that changes either has to call
  // update for the folders to follow.
  _folders.setRows(_mode == "remote" && _list ? newBotFolders(*_list) : std::vector<BotButton>{});
  _watch.signalChanges();
}

void NewBotSheetController::start() {
  _s->chatList->listChats(guarded<std::vector<ChatSummary>>(this, [this](auto r) {
    if (!r) return chooseChannel({}, {});  // a failed list counts as no channel
    const std::vector<ChatSummary> chats = *r;
    // Only a bot of the account's own may receive the request.
    ownBotIds(_s->session.messengerOpening(), _s->session.isDemo(), this, chats, guarded<QSet<QString>>(this, [this, chats](auto ids) {
      // If the own bots cannot be read, the set is empty and no bot is taken for an own one.
      chooseChannel(chats, ids ? *ids : QSet<QString>());
    }));
  }));
}

void NewBotSheetController::chooseChannel(const std::vector<ChatSummary>& chats, const QSet<QString>& own) {
  {
    _channel = ownBotChannel(chats, own);
    if (!_channel) {
      _mode = "none";
      update();
      return;
    }
    _mode = "remote";
    _listLoading = true;
    update();
    newest([this](Messages m) { findList(m); },
           [this](const QString& e) {
             // The mode stays "remote" here, so a bot can still be asked for by name although the
             // folder list could not be read.
             _error = e;
             _listLoading = false;
             update();
           });
  }
}

void NewBotSheetController::findList(const Messages& newest) {
  _list = newBotLastList(newest);
  // A channel that is offline is not asked for a list, as the wait would most likely just run out.
  if (_list || !online()) {
    _listLoading = false;
    update();
    return;
  }
  const QSet<QString> marked = newBotMark(newest);
  _s->messages->sendText(
      _channel->id, "/newbot", std::nullopt, guarded<ChatMessage>(this, [this, marked](auto r) {
        if (!r) return fail(r.error().message);
        waitFor<ChatMessage>(
            newBotTries(kNewBotListWaitS, _pollMs),
            [marked](const Messages& m) { return newBotListAfter(m, marked); },
            [this](std::optional<ChatMessage> found) {
              _list = std::move(found);
              _listLoading = false;
              update();
            });
      }));
}

void NewBotSheetController::createFromName(const QString& name) {
  const QString trimmed = name.trimmed();
  // _mode becomes "remote" just after _channel is set, so this test also guards the access to the
  // channel's id below.
  if (trimmed.isEmpty() || _busy || _mode != "remote") return;
  const QString text = newBotRequest(trimmed);
  const QString channel = _channel->id;
  // The request is handed over as a function because createRemote has to read and mark the
  // channel's messages before it is sent.
  createRemote([this, text, channel](DoneReply done) {
    _s->messages->sendText(channel, text, std::nullopt,
                                    [done](MessagingResult<ChatMessage> r) {
                                      done(r ? Done{} : Done(std::unexpected(r.error())));
                                    });
  });
}

void NewBotSheetController::pickFolder(const QString& buttonData) {
  if (_busy || _mode != "remote" || !_list) return;
  const QString messageId = _list->id;
  createRemote([this, messageId, buttonData](DoneReply done) {
    _s->messages->pressButton(messageId, buttonData, std::move(done));
  });
}

void NewBotSheetController::createRemote(std::function<void(DoneReply)> send) {
  // Set before the first asynchronous step, so that a second tap returns at the busy test of
  // createFromName or pickFolder.
  _busy = true;
  _error.clear();
  _info.clear();
  update();
  // Kept from before the sending, so the choice between waiting and queueing does not depend on
  // how long the sending takes.
  const bool wasOnline = online();
  newest(
      [this, send, wasOnline](Messages m) {
        const QSet<QString> marked = newBotMark(m);
        send(guardedDone(this, [this, marked, wasOnline](Done r) {
          if (!r) return fail(newBotCleanError(r.error().message));
          // The request has been sent, but a bot that was offline is not waited for; the sheet is
          // free again with a note.
          if (!wasOnline) {
            _info = "newBotQueued";
            _busy = false;
            update();
            return;
          }
          waitFor<NewBotAnswer>(
              newBotTries(kNewBotAnswerWaitS, _pollMs),
              [marked](const Messages& m) { return newBotAnswerAfter(m, marked); },
              [this](std::optional<NewBotAnswer> a) { answered(std::move(a)); });
        }));
      },
      [this](const QString& e) { fail(newBotCleanError(e)); });
}

void NewBotSheetController::answered(std::optional<NewBotAnswer> answer) {
  _busy = false;
  if (!answer) {
    _info = "newBotNoAnswer";
  } else if (auto* made = std::get_if<NewBotMade>(&*answer)) {
    // The state is settled before openChat goes out, and nothing here touches the controller after
    // it, since the sheet closes on that signal.
    update();
    emit openChat(made->chatId);
    return;
  } else {
    static const QRegularExpression mark(QStringLiteral("^❌\\s*"));
    // The mark and the blanks behind it are cut off: "❌ Name taken" shows as "Name taken".
    _error = std::get<NewBotFailed>(*answer).text.remove(mark);
  }
  update();
}

void NewBotSheetController::newest(std::function<void(Messages)> then,
                                   std::function<void(QString)> failed) {
  // Answers are looked for among the newest 30 messages; one pushed further back by later messages
  // is not found.
  _s->messages->listMessages(
      _channel->id, kNewBotWindow, std::nullopt,
      guarded<Messages>(this, [then, failed](MessagingResult<Messages> r) {
        if (r) then(std::move(*r));
        else failed(r.error().message);
      }));
}

// The first probe runs at once and the interval lies between probes, so 20 tries at 1000 ms pause
// 19 times, plus the time the reads take. A failed read ends the wait through fail, and done is
// then not called.
template <class T>
void NewBotSheetController::waitFor(int tries, std::function<std::optional<T>(const Messages&)> probe,
                                    std::function<void(std::optional<T>)> done) {
  if (tries <= 0) return done(std::nullopt);
  newest(
      [this, tries, probe, done](Messages m) {
        if (auto hit = probe(m)) return done(std::move(hit));
        if (tries <= 1) return done(std::nullopt);
        QPointer<NewBotSheetController> self(this);
        _timer = _clock->schedule(_pollMs, [self, tries, probe, done] {
          if (!self) return;
          // The timer has fired, so its id is dropped and the destructor does not cancel a spent
          // one.
          self->_timer.reset();
          self->waitFor<T>(tries - 1, probe, done);
        });
      },
      [this](const QString& e) { fail(newBotCleanError(e)); });
}

// The shared end for a failed list search and a failed request, which is why it clears both flags;
// _mode stays, so another request can follow.
void NewBotSheetController::fail(const QString& text) {
  _error = text;
  _busy = false;
  _listLoading = false;
  update();
}

}  // namespace orlind::app
