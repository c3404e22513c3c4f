/*
 * Collects the calls found in the histories of the non-bot chats into one list of rows, newest
 * first. refresh() asks the repository for each chat's messages, gathers the call records as the
 * replies come in, and on the last reply sorts them, cuts them to kMaxCalls and hands them to
 * publish(), which turns them into rows. A generation number ties replies to the refresh that
 * asked for them, so an older round cannot mix into a newer one. The provider at the end builds
 * the model from the shared repositories, chat list and clock.
 */
#include "calls/recent_calls.h"

#include <algorithm>

#include "calls/peer_identity.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/simulation_clock.h"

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

RecentCallsModel::RecentCallsModel(MessagingRepositoryHolder& repositories, ChatListNotifier& chats,
                                   std::shared_ptr<SimulationClock> clock, QObject* parent)
    : QObject(parent), _repositories(repositories), _chats(chats), _clock(std::move(clock)), _rows(recentRoles()) {
  // The list waits for the chats' first load; the calls screen reads again when it opens.
  connect(&_chats, &ChatListNotifier::changed, this, [this] {
    if (!_loaded) refresh();
  });
  // Covers chats that were loaded before this model existed. If they are not loaded yet, refresh()
  // returns with _loaded still false, and the connection above tries again on the next change.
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
  // The whole count is set before the first request, so an early reply cannot bring it to zero too
  // soon: with 3 chats it goes 3, 2, 1, 0 and only the third reply publishes.
  setPending(int(chats.size()));
  // Shared by this round's callbacks. _found keeps the previous result until the last reply, so
  // the rows shown do not shrink during a refresh.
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
          // _life is looked at first because the generation is a member of the model, which may be
          // gone. A reply of an older round leaves before it can lower the newer round's count.
          if (life.expired() || generation != _generation) return;
          // A chat whose history cannot be read adds nothing; the others still count.
          if (r) {
            for (const ChatMessage& m : *r)
              if (m.call) found->push_back({chat, *m.call});
          }
          setPending(_pending - 1);
          if (_pending > 0) return;
          // Calls that started at the same moment keep the order in which they were gathered. The
          // cut comes after the sort, so it drops the oldest.
          std::stable_sort(found->begin(), found->end(),
                           [](const Found& a, const Found& b) { return a.record.startedAt > b.record.startedAt; });
          if (found->size() > size_t(kMaxCalls)) found->resize(kMaxCalls);
          _found = std::move(*found);
          publish();
        });
  }
}

void RecentCallsModel::setPending(int pending) {
  const bool was = loading();
  _pending = pending;
  if (loading() != was) emit loadingChanged();
}

// "Today" is compared in local time with the day at this moment, taken from the given clock if
// there is one; a row keeps its flag until the next publish.
void RecentCallsModel::publish() {
  const QDate today = _clock ? _clock->now().toLocalTime().date() : QDate::currentDate();
  std::vector<RecentCallRow> rows;
  for (const Found& f : _found) {
    // The chat's display name: its title, else its formatted number; empty when neither is
    // known (the screen says "Unknown number").
    const std::vector<ChatSummary> chat{f.chat};
    const QString name = resolvePeerIdentity(f.chat.id, &chat, nullptr).knownTitle().value_or(QString());
    rows.push_back({.chatId = f.chat.id,
                    .name = name,
                    .phone = f.chat.phone.value_or(QString()),
                    .group = f.chat.group || isGroupChatId(f.chat.id),
                    .missed = callLineMissed(f.record),
                    .titleKey = callLineTitleKey(f.record),
                    .icon = callLineIcon(f.record),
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
      return std::make_unique<RecentCallsModel>(s.read(messagingRepositoryProvider), s.read(chatListProvider),
                                                s.read(messagingClockProvider).shared());
    }};

}  // namespace orlind::app::calls
