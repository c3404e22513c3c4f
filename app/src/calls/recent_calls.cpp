#include "calls/recent_calls.h"

#include <algorithm>

#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/simulation_clock.h"

namespace orlind::app::calls {

QString callLineTitleKey(const CallRecord& r) {
  switch (r.outcome) {
    case CallOutcome::Answered:
      return r.outgoing ? QStringLiteral("callLineOutgoing") : QStringLiteral("callIncoming");
    case CallOutcome::Missed:
      return QStringLiteral("callLineMissed");
    case CallOutcome::Declined:
      return r.outgoing ? QStringLiteral("callEndDeclined") : QStringLiteral("callLineDeclinedIn");
    case CallOutcome::Busy:
      return QStringLiteral("callLineBusy");
    case CallOutcome::NoAnswer:
      return QStringLiteral("callEndNoAnswer");
    case CallOutcome::Failed:
      return QStringLiteral("callLineFailed");
    case CallOutcome::Canceled:
      return r.outgoing ? QStringLiteral("callLineCanceled") : QStringLiteral("callLineMissed");
  }
  return QStringLiteral("callLineFailed");
}

bool callLineMissed(const CallRecord& r) {
  return !r.outgoing && (r.outcome == CallOutcome::Missed || r.outcome == CallOutcome::Canceled);
}

QString formatCallDuration(int seconds) {
  const int s = std::max(0, seconds);
  const int h = s / 3600, m = s / 60 % 60, sec = s % 60;
  const QString ss = QStringLiteral("%1").arg(sec, 2, 10, QLatin1Char('0'));
  if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(ss);
  return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(ss);
}

RecentCallsModel::RecentCallsModel(MessagingRepositoryHolder& repositories, ChatListNotifier& chats,
                                   std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent), _repositories(repositories), _chats(chats), _clock(std::move(clock)) {
  // The list waits for the chats' first load; the calls screen reads again when it opens.
  connect(&_chats, &ChatListNotifier::changed, this, [this] {
    if (!_loaded) refresh();
  });
  refresh();
}

void RecentCallsModel::refresh() {
  const auto& state = _chats.state();
  if (!state.value) return;
  _loaded = true;
  const quint64 generation = ++_generation;
  std::vector<ChatSummary> chats;
  for (const ChatSummary& c : *state.value)
    if (!c.bot) chats.push_back(c);
  _pending = int(chats.size());
  auto found = std::make_shared<std::vector<Found>>();
  std::weak_ptr<int> life = _life;
  if (chats.empty()) {
    _found.clear();
    publish();
    return;
  }
  for (const ChatSummary& chat : chats) {
    _repositories.repository().listMessages(
        chat.id, kMessagesPerChat, std::nullopt,
        [this, life, generation, found, chat](MessagingResult<std::vector<ChatMessage>> r) {
          if (life.expired() || generation != _generation) return;
          // A chat whose history cannot be read adds nothing; the others still count.
          if (r) {
            for (const ChatMessage& m : *r)
              if (m.call) found->push_back({chat, *m.call});
          }
          if (--_pending > 0) return;
          std::stable_sort(found->begin(), found->end(),
                           [](const Found& a, const Found& b) { return a.record.startedAt > b.record.startedAt; });
          if (found->size() > size_t(kMaxCalls)) found->resize(kMaxCalls);
          _found = std::move(*found);
          publish();
        });
  }
  emit changed();
}

void RecentCallsModel::publish() {
  const QDate today = _clock ? _clock->now().toLocalTime().date() : QDate::currentDate();
  QVariantList rows;
  for (const Found& f : _found) {
    QString name;
    for (const auto& n : {f.chat.customName, f.chat.name})
      if (name.isEmpty() && n && !n->trimmed().isEmpty()) name = n->trimmed();
    if (name.isEmpty() && f.chat.phone) name = *f.chat.phone;
    QVariantMap row;
    row[QStringLiteral("chatId")] = f.chat.id;
    row[QStringLiteral("name")] = name;
    row[QStringLiteral("phone")] = f.chat.phone.value_or(QString());
    row[QStringLiteral("group")] = f.chat.group || isGroupChatId(f.chat.id);
    row[QStringLiteral("missed")] = callLineMissed(f.record);
    row[QStringLiteral("titleKey")] = callLineTitleKey(f.record);
    row[QStringLiteral("duration")] = f.record.outcome == CallOutcome::Answered && f.record.durationS > 0
                                          ? formatCallDuration(f.record.durationS)
                                          : QString();
    row[QStringLiteral("atMs")] = double(f.record.startedAt.toMSecsSinceEpoch());
    row[QStringLiteral("today")] = f.record.startedAt.toLocalTime().date() == today;
    rows << row;
  }
  _rows = rows;
  emit changed();
}

const Provider<RecentCallsModel> recentCallsProvider{
    "recentCallsProvider", [](ProviderScope& s) {
      return std::make_unique<RecentCallsModel>(s.read(messagingRepositoryProvider), s.read(chatListProvider),
                                                s.read(messagingClockProvider).shared());
    }};

}  // namespace orlind::app::calls
