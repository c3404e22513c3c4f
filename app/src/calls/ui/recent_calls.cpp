#include "calls/ui/recent_calls.h"

#include <QSet>
#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

#include "calls/peer_identity.h"
#include "shell/simulation_clock.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"

namespace orlind::app::calls {

namespace {
std::vector<RecordRole<RecentCallRow>> recentRoles() {
  return {{"chatId", &RecentCallRow::chatId},
          {"name", &RecentCallRow::name},
          {"phone", &RecentCallRow::phone},
          {"group", &RecentCallRow::group},
          {"missed", &RecentCallRow::missed},
          {"titleKey", &RecentCallRow::titleKey},
          {"icon", &RecentCallRow::icon},
          {"duration", &RecentCallRow::duration},
          {"atMs", &RecentCallRow::atMs},
          {"today", &RecentCallRow::today}};
}
}  // namespace

RecentCallsModel::RecentCallsModel(SessionPort<MessagesPort>& messages, ChatListNotifier& chats,
                                   std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent), _messages(messages), _chats(chats), _clock(std::move(clock)), _rows(recentRoles()) {
  // Asked before the chats' first load, the list reads once that load lands.
  connect(&_chats, &ChatListNotifier::changed, this, [this] {
    if (!_wanted) return;
    if (!_loaded) {
      refresh();
    } else {
      followChats();
    }
  });
}

// One reading of the histories: the chats in the list's order (newest last message first) and
// the calls found so far.
struct RecentCallsModel::Reading {
  quint64 generation = 0;
  // Some chats read again, their calls replacing the ones found before; else every chat.
  bool partial = false;
  std::vector<ChatSummary> chats;
  size_t next = 0;
  int inFlight = 0;
  bool stopped = false, finished = false;
  std::vector<Found> found;
  // The start times of the newest kMaxCalls calls found, oldest on top.
  std::priority_queue<qint64, std::vector<qint64>, std::greater<>> newest;
};

void RecentCallsModel::refresh() {
  _wanted = true;
  const auto& state = _chats.state();
  if (!state.value) return;
  _loaded = true;
  // A reading still running is dropped with its generation.
  _reading = false;
  _followAfter = false;
  auto reading = std::make_shared<Reading>();
  reading->generation = ++_generation;
  _seen.clear();
  for (const ChatSummary& c : *state.value) {
    if (c.bot) continue;
    reading->chats.push_back(c);
    _seen.insert(c.id, lastAtMs(c));
  }
  _read = 0;
  setPending(int(reading->chats.size()));
  if (reading->chats.empty()) {
    _found.clear();
    publish();
    return;
  }
  start(reading);
}

void RecentCallsModel::followChats() {
  if (_reading) {
    _followAfter = true;
    return;
  }
  const auto& state = _chats.state();
  if (!state.value) return;
  auto reading = std::make_shared<Reading>();
  reading->generation = _generation;
  reading->partial = true;
  QSet<QString> present;
  for (const ChatSummary& c : *state.value) {
    if (c.bot) continue;
    present.insert(c.id);
    const auto seen = _seen.constFind(c.id);
    if (seen != _seen.constEnd() && *seen == lastAtMs(c)) continue;
    reading->chats.push_back(c);
    _seen.insert(c.id, lastAtMs(c));
  }
  const auto gone =
      std::erase_if(_found, [&](const Found& f) { return !present.contains(f.chat.id); });
  for (auto it = _seen.begin(); it != _seen.end();)
    it = present.contains(it.key()) ? std::next(it) : _seen.erase(it);
  if (reading->chats.empty()) {
    if (gone > 0) publish();
    return;
  }
  start(reading);
}

void RecentCallsModel::start(const std::shared_ptr<Reading>& reading) {
  _reading = true;
  // Newest last message first: the stop rule in readNext relies on that order.
  sortChatsByKey(reading->chats, lastAtMs, std::greater<qint64>());
  for (int i = 0; i < kReadsInFlight; ++i) readNext(reading);
}

void RecentCallsModel::readNext(const std::shared_ptr<Reading>& reading) {
  if (reading->stopped || reading->next >= reading->chats.size()) return;
  const int index = int(reading->next);
  const ChatSummary& chat = reading->chats[reading->next];
  // A call starts before the message that records it, so a chat whose last message is older
  // than every call of a full list adds none; neither does any chat after it.
  if (reading->newest.size() >= size_t(kMaxCalls) &&
      lastAtMs(chat) < reading->newest.top()) {
    reading->stopped = true;
    return;
  }
  ++reading->next;
  ++reading->inFlight;
  ++_read;
  std::weak_ptr<int> life = _life;
  _messages->listMessages(
      chat.id, kMessagesPerChat, std::nullopt,
      [this, life, reading, index](MessagingResult<std::vector<ChatMessage>> r) {
        if (life.expired() || reading->generation != _generation) return;
        --reading->inFlight;
        // A chat whose history cannot be read adds nothing; the others still count.
        if (r) {
          int messageIndex = 0;
          for (const ChatMessage& m : *r) {
            ++messageIndex;
            if (!m.call) continue;
            const qint64 at = m.call->startedAt.toMSecsSinceEpoch();
            reading->found.push_back({reading->chats[size_t(index)], *m.call, at, index, messageIndex});
            reading->newest.push(at);
            if (reading->newest.size() > size_t(kMaxCalls)) reading->newest.pop();
          }
        }
        // The next read starts from the event loop, so that a reply given at once never nests.
        QMetaObject::invokeMethod(
            this,
            [this, reading] {
              if (reading->generation != _generation || reading->finished) return;
              readNext(reading);
              if (reading->inFlight == 0) finish(*reading);
            },
            Qt::QueuedConnection);
      });
}

void RecentCallsModel::finish(Reading& reading) {
  reading.finished = true;
  _reading = false;
  std::vector<Found>& found = reading.found;
  if (reading.partial) {
    // The chats read again bring all their calls anew; the other chats keep theirs.
    QSet<QString> again;
    for (const ChatSummary& c : reading.chats) again.insert(c.id);
    for (Found& f : _found)
      if (!again.contains(f.chat.id)) found.push_back(std::move(f));
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.atMs != b.atMs) return a.atMs > b.atMs;
    if (a.chatIndex != b.chatIndex) return a.chatIndex < b.chatIndex;
    return a.messageIndex < b.messageIndex;
  });
  if (found.size() > size_t(kMaxCalls)) found.resize(kMaxCalls);
  _found = std::move(found);
  setPending(0);
  publish();
  if (std::exchange(_followAfter, false)) followChats();
}

void RecentCallsModel::setPending(int pending) {
  const bool was = loading();
  _pending = pending;
  if (loading() != was) emit loadingChanged();
}

void RecentCallsModel::publish() {
  const QDate today = _clock ? _clock->now().toLocalTime().date() : QDate::currentDate();
  std::vector<RecentCallRow> rows;
  for (const Found& f : _found) {
    // The chat's display name: its title, else its formatted number; empty when neither is
    // known (the screen says "Unknown number").
    const std::vector<ChatSummary> chat{f.chat};
    const QString name = resolvePeerIdentity(f.chat.id, &chat, nullptr).knownTitle().value_or(QString());
    const bool group = f.chat.group || isGroupChatId(f.chat.id);
    // The row of a group already says "Group call": a call joined there needs no title of its own.
    const bool joined = callLineJoinedGroup(f.record, group);
    rows.push_back({.chatId = f.chat.id,
                    .name = name,
                    .phone = f.chat.phone.value_or(QString()),
                    .group = group,
                    .missed = callLineMissed(f.record),
                    .titleKey = joined ? QString() : callLineTitleKey(f.record),
                    .icon = callLineIcon(f.record, group),
                    .duration = f.record.outcome == orlind::app::CallOutcome::answered && f.record.durationS > 0
                                    ? formatCallDuration(f.record.durationS)
                                    : QString(),
                    .atMs = double(f.record.startedAt.toMSecsSinceEpoch()),
                    .today = f.record.startedAt.toLocalTime().date() == today});
  }
  _rows.setRows(std::move(rows));
}

const Provider<RecentCallsModel> recentCallsProvider{
    "recentCallsProvider", [](ProviderScope& s) {
      return std::make_unique<RecentCallsModel>(s.read(messagesPortProvider), s.read(chatListProvider),
                                                s.read(messagingClockProvider).shared());
    }};

}  // namespace orlind::app::calls
