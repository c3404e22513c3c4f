/*
 * Builds the rows of the chat list from the list's state, the drafts, the shown tab, the team
 * rules and the conference cards, and wires all of these to the screen. ChatListModel keeps its
 * own ruled, filtered and sorted copy of the chats and works out most role values when the view
 * reads them. A change of one chat first tries updateChat; otherwise rebuild makes the next rows
 * and picks the cheapest way to show them: same rows, a patch or a reset. ChatListController
 * creates the model in attach, and its follow methods then push tab, team and route into it. Until
 * attach has run, _s and _model are empty, so the getters and slots test them first.
 */
#include "features/chat_list/chat_list_model.h"

#include "features/chat_list/group_event_map.h"

#include <QQmlContext>
#include <QSet>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <QUrl>
#include <QUrlQuery>

#include "data/account/account_notifier.h"
#include "data/team_account.h"
#include "data/meetings/conference_by_chat.h"
#include "data/messaging/call_lines.h"
#include "data/messaging/message_content.h"
#include "data/messaging/messaging_demo.h"
#include "data/router.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chat_list/new_bot_sheet.h"
#include "features/profile/profile_photo_values.h"

namespace orlind::app {

namespace {
// The pair "\r\n" is replaced before the single characters, or one such line break would become
// two blanks: "a\r\nb" gives "a b".
QString oneLine(QString text) {
  text.replace("\r\n", " ");
  text.replace('\n', ' ');
  text.replace('\r', ' ');
  return text;
}

// A poll travels with its text for clients without polls: the question, the numbered options
// and how to vote. In the list the question line says what it is.
QString previewOf(const QString& text) {
  const qsizetype end = text.indexOf(u'\n');
  // Both signs are required: the mark at the start and a second line that opens with the keycap of
  // 1. A message that only starts with the mark keeps its whole text, and so does one without a
  // line break, where end is -1.
  if (end > 0 && text.startsWith(QString::fromUtf8("\U0001F4CA ")) &&
      QStringView(text).mid(end + 1).startsWith(keycapOf(1)))
    return text.left(end);
  return text;
}

QString kindKey(AttachmentKind k) {
  switch (k) {
    case AttachmentKind::Image:
      return "kindPhoto";
    case AttachmentKind::Video:
      return "kindVideo";
    case AttachmentKind::Voice:
      return "kindVoice";
    case AttachmentKind::File:
      return "kindFile";
  }
  // Reached only by a value outside the enumerators; the empty key then reads like a message
  // without an attachment.
  return {};
}

}  // namespace

QString shortTime(const QDateTime& time, const QDateTime& now, const QLocale& locale) {
  const QDateTime local = time.toLocalTime();
  // Counts calendar dates in local time, not spans of 24 hours: a message from 23:50 read at 00:10
  // is one day old and shows its weekday. A time ahead of the clock gives a negative count and is
  // shown as hours and minutes.
  const qint64 days = local.date().daysTo(now.toLocalTime().date());
  if (days <= 0) return locale.toString(local.time(), "HH:mm");
  // The limit is six because at seven days the weekday would have the same name as today's; from
  // there on the date is shown.
  if (days <= 6) return locale.dayName(local.date().dayOfWeek(), QLocale::ShortFormat);
  return locale.toString(local.date(), QLocale::ShortFormat);
}

QString unreadBadgeText(int count) { return count >= 1000 ? "999+" : QString::number(count); }

// The order of the branches is the precedence: typing hides a draft, a draft hides the last
// message, and a call, notice or group event hides the text. For those three only the kind is set
// here; their details come from roles of their own in data(). A draft of blanks alone does not
// count, nor does the draft of the open chat.
RowSubtitle rowSubtitle(const ChatSummary& c, const std::optional<QString>& draft, bool selected) {
  RowSubtitle s;
  if (c.typing) {
    s.kind = "typing";
  } else if (draft && !draft->trimmed().isEmpty() && !selected) {
    s.kind = "draft";
    s.body = oneLine(*draft);
  } else if (c.lastCall) {
    s.kind = "call";
  } else if (c.lastNotice) {
    s.kind = "notice";
  } else if (c.lastGroupEvent) {
    s.kind = "system";
  } else if (c.lastText) {
    s.body = oneLine(previewOf(*c.lastText));
    if (c.lastKind) s.kindKey = kindKey(*c.lastKind);
    // Tested ahead of the deleted case, since a message that needs an update may also have an
    // empty text. Any text that came with it is shown as ordinary text.
    if (c.lastNeedsUpdate) {
      // A text that is present but empty, with no attachment kind, stands for a deleted message.
      // With a kind it stays "text", and kindKey supplies the words.
      s.kind = s.body.isEmpty() ? "needsUpdate" : "text";
    } else if (c.lastText->isEmpty() && !c.lastKind) {
      s.kind = "deleted";
    } else {
      s.kind = "text";
    }
    // Only incoming group messages get the prefix, whichever of the three kinds was chosen above;
    // a sender name of blanks alone is left out.
    if (c.group && !c.lastOutgoing && c.lastSenderName && !c.lastSenderName->trimmed().isEmpty()) {
      s.sender = c.lastSenderName->trimmed();
    }
  } else if (c.group) {
    s.kind = "members";
  } else {
    s.kind = "none";
  }
  return s;
}

// ---- ChatListModel ------------------------------------------------------------

ChatListModel::ChatListModel(ChatListNotifier& list, DraftsNotifier& drafts, QObject* parent)
    : QAbstractListModel(parent), _list(list), _drafts(drafts) {
  connect(&list, &ChatListNotifier::changed, this, &ChatListModel::followList);
  // A changed draft may alter a row's second line, so it goes through rebuild too, which signals
  // the rows even when their order is the same.
  connect(&drafts, &DraftsNotifier::changed, this, &ChatListModel::rebuild);
  rebuild();
}

void ChatListModel::setArchive(bool a) {
  if (a == _archive) return;
  _archive = a;
  rebuild();
}

void ChatListModel::setSelectedChat(const QString& id) {
  if (id == _selected) return;
  const QString was = std::exchange(_selected, id);
  _watch.signalChanges();
  // Only the chat that was open and the one open now read otherwise: a draft stands for its
  // chat's last line only while the chat is not open. Each visible row signalled lays its line
  // out again.
  // The search ends once both are found (a list holds a chat once).
  int left = int(!was.isEmpty()) + int(!id.isEmpty());
  // Opening "b" while "a" was open gives left = 2, and closing "a" with nothing opened gives 1. An
  // id that is not among the rows, such as an archived chat on the main view, is never counted
  // off, so the search then runs to the last row.
  for (int row = 0; row < rowCount() && left > 0; ++row) {
    const QString& chat = _rows[static_cast<size_t>(row)].id;
    if (chat != was && chat != id) continue;
    --left;
    emit dataChanged(index(row), index(row), {SelectedRole, SubtitleKindRole, SubtitleBodyRole, KindKeyRole, SenderRole});
  }
}

void ChatListModel::setMyUserId(const QString& id) {
  if (id == _myUserId) return;
  _myUserId = id;
  rebuild();
}

QString ChatListModel::chatIdAt(int row) const {
  return row >= 0 && row < rowCount() ? _rows[static_cast<size_t>(row)].id : QString();
}

void ChatListModel::setTab(const QString& tabId, std::vector<ChatFolder> folders) {
  // An empty id is stored as "all", so that both spellings compare equal below and cause no
  // rebuild.
  const QString tab = tabId.isEmpty() ? QStringLiteral("all") : tabId;
  // The list's own changes reach the rows through followList.
  if (tab == _tab && folders == _folders) return;
  _tab = tab;
  _folders = std::move(folders);
  rebuild();
}

void ChatListModel::setTeam(const std::optional<QString>& teamUserId, const QString& teamChatName) {
  if (teamUserId == _teamUserId && teamChatName == _teamChatName) return;
  _teamUserId = teamUserId;
  _teamChatName = teamChatName;
  rebuild();
}

void ChatListModel::setConferences(ConferenceByChatPort* conferences) {
  if (conferences == _conferences) return;
  // The former port must be disconnected first, or its later changes would still run
  // followConferences here.
  if (_conferences) disconnect(_conferences, nullptr, this, nullptr);
  _conferences = conferences;
  if (_conferences) {
    connect(_conferences, &ConferenceByChatPort::changed, this, &ChatListModel::followConferences);
  }
  // Called for a null port as well: the cards are then replaced by an empty set, and each row that
  // had a badge is signalled to drop it.
  followConferences();
}

void ChatListModel::followConferences() {
  QHash<QString, MeetingCard> next = _conferences ? _conferences->cards() : QHash<QString, MeetingCard>{};
  // After the swap `next` holds the former cards and _cards the new ones. This has to come before
  // the signals, because a view may call data() from within dataChanged and must then read the new
  // card.
  std::swap(_cards, next);
  for (int i = 0; i < rowCount(); ++i) {
    const QString& id = _rows[static_cast<size_t>(i)].id;
    const auto was = next.constFind(id);
    const auto now = _cards.constFind(id);
    const bool had = was != next.cend(), has = now != _cards.cend();
    // A row is signalled when its card came, went or differs. Two missing cards count as equal,
    // and the iterators are dereferenced only when both exist.
    if (had != has || (has && !(*was == *now))) emit dataChanged(index(i), index(i), {ConferenceRole});
  }
}

bool ChatListModel::shows(const ChatSummary& c) const {
  const std::optional<QString> me =
      _myUserId.isEmpty() ? std::nullopt : std::optional<QString>(_myUserId);
  if (c.archived != _archive) return false;
  if (isSavedChatId(c.id, me)) return false;
  // The archive ignores the tab: it shows every archived chat apart from the saved one, whatever
  // folder is selected.
  return _archive || _tab == "all" || chatInTab(_tab, c, _folders);
}

void ChatListModel::followList() {
  // An empty changedChat means no single chat can be named, so everything is rebuilt. The same
  // happens when updateChat declines.
  if (const QString& only = _list.changedChat(); !only.isEmpty() && updateChat(only)) return;
  rebuild();
}

bool ChatListModel::updateChat(const QString& chatId) {
  const ChatSummary* listed = _list.find(chatId);
  if (!listed) return false;
  // The team rules may name the chat, take its name or leave it out (an empty team chat).
  const std::vector<ChatSummary> ruled = applyTeamRules({*listed}, _teamChatName, _teamUserId);
  if (ruled.empty()) return false;
  const ChatSummary* chat = &ruled.front();
  const auto row = std::find_if(_rows.begin(), _rows.end(),
                                [&](const ChatSummary& c) { return c.id == chatId; });
  // Declines when the chat would enter or leave the rows, as only rebuild handles that. A chat
  // that is neither shown nor due to be shown passes, and then only the archived count is brought
  // up to date.
  if ((row != _rows.end()) != shows(*chat)) return false;
  const std::vector<ChatSummary>& all = *_list.state().value;
  _archivedCount = static_cast<int>(
      std::count_if(all.begin(), all.end(), [](const ChatSummary& c) { return c.archived; }));
  if (row != _rows.end()) {
    const int from = static_cast<int>(row - _rows.begin());
    // Compared before the row is overwritten below; afterwards the old pin and time would be gone
    // and every change would look like one that keeps its place.
    const bool samePlace = row->pinned == chat->pinned && lastAtMs(*row) == lastAtMs(*chat);
    *row = *chat;
    int to = from;
    if (!samePlace) {
      // The other rows stay in order: the chat goes ahead of the first of them that does not
      // sort before it (as sortChats puts pinned chats first, then the newest).
      const bool pinned = chat->pinned;
      const qint64 at = lastAtMs(*chat);
      const auto before = [&](const ChatSummary& c) {
        return c.pinned != pinned ? c.pinned : lastAtMs(c) > at;
      };
      // A binary search over the rows without the moved one: positions from `from` on are shifted
      // by one to skip it. With 5 rows and the chat in row 3 now the newest, mid runs 2, 1, 0, hi
      // drops to 0 and `to` becomes 0. Staying last leaves lo at 4, which is also the row's own
      // number after the move.
      int lo = 0, hi = rowCount() - 1;  // over the other rows
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (before(_rows[static_cast<size_t>(mid < from ? mid : mid + 1)])) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      to = lo;
    }
    if (to != from) {
      // Qt wants the destination as the row to insert before, in the numbering from before the
      // move. Moving row 1 down to 3 therefore passes 4, while moving row 3 up to 0 passes 0. Qt
      // refuses a move onto the row's own place, which the test above keeps out.
      beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
      if (to > from) {
        // Moving down shifts the rows between up by one: A B C D with from 1 and to 3 becomes A C
        // D B.
        std::rotate(_rows.begin() + from, _rows.begin() + from + 1, _rows.begin() + to + 1);
      } else {
        // Moving up shifts them down by one: from 3 and to 0 turns A B C D into D A B C.
        std::rotate(_rows.begin() + to, _rows.begin() + from, _rows.begin() + from + 1);
      }
      endMoveRows();
    }
    // Sent after the move, so the index is the row's new place. No roles are named, as any part of
    // the chat may have changed.
    emit dataChanged(index(to), index(to));
  }
  _watch.signalChanges();
  return true;
}

void ChatListModel::rebuild() {
  static const std::vector<ChatSummary> none;
  // Before the whole list, the main view shows its start; the archive waits for the whole.
  const std::vector<ChatSummary>* first = _list.state().value || _archive ? nullptr : _list.firstRows();
  const std::vector<ChatSummary>& listed = _list.state().value ? *_list.state().value : first ? *first : none;
  std::vector<ChatSummary> all = applyTeamRules(listed, _teamChatName, _teamUserId);
  const bool anyChat = !all.empty();
  std::vector<ChatSummary> kept;
  int archived = 0;
  for (ChatSummary& c : all) {
    // Counted before the filter and before the move below, so the main view knows the number of
    // archived chats although it shows none of them.
    if (c.archived) ++archived;
    if (shows(c)) kept.push_back(std::move(c));  // `all` is a copy of the list's own
  }
  // The start of the list need not hold every archived chat, so the number kept by the notifier
  // replaces the one counted here.
  if (first) archived = _list.firstArchived();
  std::vector<ChatSummary> next = sortChats(std::move(kept));
  const auto sameId = [](const ChatSummary& a, const ChatSummary& b) { return a.id == b.id; };
  // The form with both end iterators also compares the lengths, so a list that merely starts with
  // the same chats does not match.
  if (std::equal(next.begin(), next.end(), _rows.begin(), _rows.end(), sameId)) {
    // Typing and status bursts keep the rows in place: the view keeps its scroll. Every row
    // is signalled, as a draft, which the rows read beside the list, may be what changed.
    _rows = std::move(next);
    if (!_rows.empty()) emit dataChanged(index(0), index(rowCount() - 1));
  } else if (!patchRows(next)) {
    beginResetModel();
    // `next` is still whole here: patchRows moves chats out of it only once it is certain to
    // succeed.
    _rows = std::move(next);
    endResetModel();
  }
  // The counts are stored after the rows and before the watch runs, so whoever is signalled finds
  // rows and counts that belong together.
  _archivedCount = archived;
  _hasChats = anyChat;
  _watch.signalChanges();
}

bool ChatListModel::patchRows(std::vector<ChatSummary>& next) {
  // Past this many runs of rows coming and going (another tab), one new build costs the view
  // less than a signal for each. The whole list coming in below its start is one run.
  constexpr std::size_t kMostRuns = 64;
  // With nothing shown there are no rows to preserve, so a reset does the job.
  if (_rows.empty()) return false;
  QSet<QString> nextIds, rowIds;
  nextIds.reserve(static_cast<qsizetype>(next.size()));
  rowIds.reserve(static_cast<qsizetype>(_rows.size()));
  for (const ChatSummary& c : next) nextIds.insert(c.id);
  for (const ChatSummary& c : _rows) rowIds.insert(c.id);
  // The chats in both lists stand in the same order in each; the runs are counted as they
  // will be signalled.
  std::size_t runs = 0;
  // Walks both lists side by side without changing either. For rows A B C D and next A X C E, the
  // runs are: X comes, B leaves, E comes, D leaves, so 4. `coming` is true while neighbours
  // arrive, so that they count as one run.
  bool coming = false;
  auto row = _rows.begin();
  for (const ChatSummary& c : next) {
    if (!rowIds.contains(c.id)) {
      if (!coming) ++runs;
      coming = true;
      continue;
    }
    coming = false;
    if (row != _rows.end() && !nextIds.contains(row->id)) ++runs;
    while (row != _rows.end() && !nextIds.contains(row->id)) ++row;
    // The next staying row must be the chat at hand. Otherwise the order differs, as with A B
    // against B A, and inserting and removing alone cannot produce it.
    if (row == _rows.end() || row->id != c.id) return false;
    ++row;
  }
  if (row != _rows.end()) ++runs;  // the rest leave
  if (runs > kMostRuns) return false;

  // The chats that left, from the last up, a run of neighbours at a time.
  for (int last = rowCount() - 1; last >= 0; --last) {
    if (nextIds.contains(_rows[static_cast<size_t>(last)].id)) continue;
    int first = last;
    while (first > 0 && !nextIds.contains(_rows[static_cast<size_t>(first - 1)].id)) --first;
    beginRemoveRows({}, first, last);
    _rows.erase(_rows.begin() + first, _rows.begin() + last + 1);
    endRemoveRows();
    last = first;
  }
  // Then those that came, at their places from the top, and the staying rows whose chat
  // changed.
  int changedFirst = -1, changedLast = -1;
  // At each step the rows above i already equal the start of `next`, so a position in `next` is
  // also the row number. For rows A C and next A X Y C, rows 1 to 2 are inserted at i = 1, and C
  // is then found at row 3.
  for (int i = 0; i < static_cast<int>(next.size()); ++i) {
    ChatSummary& c = next[static_cast<size_t>(i)];
    // rowIds still holds the ids from before the removal; that is enough, as the chats that left
    // do not occur in `next`.
    if (!rowIds.contains(c.id)) {
      int last = i;
      while (last + 1 < static_cast<int>(next.size()) &&
             !rowIds.contains(next[static_cast<size_t>(last + 1)].id))
        ++last;
      beginInsertRows({}, i, last);
      _rows.insert(_rows.begin() + i, std::make_move_iterator(next.begin() + i),
                   std::make_move_iterator(next.begin() + last + 1));
      endInsertRows();
      i = last;
      continue;
    }
    ChatSummary& shown = _rows[static_cast<size_t>(i)];
    if (shown == c) continue;
    shown = std::move(c);
    // The recorded numbers stay valid, as later insertions only happen further down. One signal
    // spans the first to the last changed row: changes in rows 2 and 9 signal 2 to 9, unchanged
    // ones included.
    if (changedFirst < 0) changedFirst = i;
    changedLast = i;
  }
  if (changedFirst >= 0) emit dataChanged(index(changedFirst), index(changedLast));
  return true;
}

int ChatListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a row has no children, so a valid parent gives 0.
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ChatSummary& c = _rows[static_cast<size_t>(index.row())];
  const bool selected = c.id == _selected;
  switch (role) {
    case ChatIdRole:
      return c.id;
    case NameRole:
      return c.name.value_or(QString());
    case PhoneRole:
      return c.phone.value_or(QString());
    case SubtitleKindRole:
    case SubtitleBodyRole:
    case KindKeyRole:
    case SenderRole: {
      // A chat without an entry passes no draft at all. Each of the four roles works out the whole
      // subtitle again, so none of them can hold a stale part.
      const std::optional<QString> draft =
          _drafts.drafts().contains(c.id) ? std::optional<QString>(_drafts.draftOf(c.id)) : std::nullopt;
      const RowSubtitle s = rowSubtitle(c, draft, selected);
      if (role == SubtitleKindRole) return s.kind;
      if (role == SubtitleBodyRole) return s.body;
      if (role == KindKeyRole) return s.kindKey;
      return s.sender;
    }
    case NoticeKindRole:
      return c.lastNotice ? chatNoticeKindName(c.lastNotice->kind) : QString();
    case NoticeActorRole:
      return c.lastNotice ? c.lastNotice->actorName.value_or(QString()) : QString();
    case NoticeDeviceRole:
      return c.lastNotice ? c.lastNotice->deviceLabel.value_or(QString()) : QString();
    case NoticeSecondsRole:
      // Without a notice the value is 0, so noticeKind has to be read first to tell whether the
      // seconds mean anything.
      return c.lastNotice ? c.lastNotice->expiresInS : 0;
    case NoticeOwnRole:
      // A notice with no actor counts as the user's own.
      return c.lastNotice && !c.lastNotice->actor.has_value();
    case MemberCountRole:
      return c.memberCount;
    case TimeTextRole:
      // Computed at each read from the model's clock and locale, so nothing has to be stored when
      // a day ends. A chat without a last message gives an empty text.
      return c.lastAt ? shortTime(*c.lastAt, _now(), _locale) : QString();
    case UnreadRole:
      return c.unread;
    case UnreadTextRole:
      return unreadBadgeText(c.unread);
    case MutedRole:
      return c.muted;
    case PinnedRole:
      return c.pinned;
    case TimerRole:
      return c.timerS;
    case StatusRole:
      // Only an own last message has a status to show; for an incoming one the text is empty even
      // if a status is set.
      return c.lastOutgoing && c.lastStatus ? messageStatusName(*c.lastStatus) : QString();
    case SelectedRole:
      return selected;
    case BotRole:
      return c.bot;
    case GroupRole:
      return c.group;
    case CallLineRole:
      return c.lastCall ? calls::callLineMap(*c.lastCall, _locale, c.group || isGroupChatId(c.id))
                        : QVariantMap{};
    case GroupEventRole:
      return c.lastGroupEvent ? groupEventMap(*c.lastGroupEvent) : QVariantMap{};
    case PhotoRole:
      return jpegDataUrl(c.avatar);
    case OnlineRole:
      return c.bot && botOnline(c.botOnlineAt, _now());
    case TeamRole:
      return c.teamGuarded;
    case ConferenceRole: {
      const auto card = _cards.constFind(c.id);
      return card == _cards.cend() ? QVariantMap{} : meetingRow(*card);
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
  // The delegates read the roles by these names, so a renamed entry breaks them without a compiler
  // error, and a new Role needs a line here to be reachable by name.
  return {{ChatIdRole, "chatId"},        {NameRole, "name"},
          {PhoneRole, "phone"},          {SubtitleKindRole, "subtitleKind"},
          {SubtitleBodyRole, "subtitleBody"}, {KindKeyRole, "kindKey"},
          {SenderRole, "sender"},        {NoticeKindRole, "noticeKind"},
          {NoticeActorRole, "noticeActor"}, {NoticeDeviceRole, "noticeDevice"},
          {NoticeSecondsRole, "noticeSeconds"}, {NoticeOwnRole, "noticeOwn"},
          {MemberCountRole, "memberCount"}, {TimeTextRole, "timeText"},
          {UnreadRole, "unread"},        {UnreadTextRole, "unreadText"},
          {MutedRole, "muted"},          {PinnedRole, "pinned"},
          {TimerRole, "timerS"},         {StatusRole, "status"},
          {SelectedRole, "selected"},    {BotRole, "bot"}, {CallLineRole, "callLine"}, {GroupEventRole, "groupEvent"},
          {GroupRole, "group"},          {PhotoRole, "photo"},
          {OnlineRole, "online"},        {TeamRole, "team"},
          {ConferenceRole, "conference"}};
}

// ---- ChatListController -----------------------------------------------------

ChatListController::ChatListController(QObject* parent) : QObject(parent) { _watch.look(); }
ChatListController::~ChatListController() = default;

ChatListController::ChatListController(Ports ports, QObject* parent) : QObject(parent) {
  _watch.look();
  attach(std::move(ports));
}

// QML has set the declared properties by now. Their setters only stored the values while there was
// no model, and attach carries them over. If no ports are found, the controller stays unattached.
void ChatListController::componentComplete() {
  if (auto ports = wiredPorts(this, chatListControllerPorts)) attach(std::move(*ports));
}

void ChatListController::attach(Ports ports) {
  // The ports move into _s, and `s` refers to that stored copy. The lambdas below go through
  // `this` instead of capturing `s`, which ends with this call.
  _s.emplace(std::move(ports));
  Ports& s = *_s;
  _model = std::make_unique<ChatListModel>(s.chats, s.drafts);
  // Times and a bot's presence are judged on the messaging clock, as the conversation does.
  if (std::shared_ptr<SimulationClock> clock = s.clock) _model->setNow([clock] { return clock->now(); });
  _model->setArchive(_archive);
  if (TeamUserIdNotifier* team = s.team ? s.team() : nullptr) {
    connect(team, &TeamUserIdNotifier::valueChanged, this, &ChatListController::followTeam);
  }
  followTeam();
  // The own chat has its fixed row above the list; listed again it would read as an
  // unknown number's chat.
  const auto followAccount = [this] { _model->setMyUserId(_s->account.userId()); };
  connect(&s.account, &AccountNotifier::accountChanged, this, followAccount);
  followAccount();
  _model->setConferences(s.conferences ? s.conferences() : nullptr);
  _tabs = std::make_unique<ChatFolderTabsModel>(s.tabs.folders());
  // The model connected itself to this same signal in its constructor. Qt calls slots in the order
  // of connection, so the rows are up to date by the time followTabs and the watch read them.
  connect(&s.chats, &ChatListNotifier::changed, this, &ChatListController::followTabs);
  // Selected before currentChanged is connected, so taking over the stored tab is not written back
  // as if the user had chosen it.
  _tabs->select(s.tabs.selected());
  connect(_tabs.get(), &ChatFolderTabsModel::currentChanged, this, [this] {
    // The archive's controller leaves the shared selection alone; only the main view stores the
    // tab for the other lists.
    if (!_archive) _s->tabs.select(_tabs->current());
    followTabs();
  });
  connect(&s.tabs, &ChatTabState::selectedChanged, this,
          [this] { _tabs->select(_s->tabs.selected()); });
  connect(s.tabs.folders().get(), &ChatFolders::changed, this, &ChatListController::followTabs);
  followTabs();
  const auto signalChanges = [this] { _watch.signalChanges(); };
  connect(_model.get(), &ChatListModel::countChanged, this, signalChanges);
  connect(&s.chats, &ChatListNotifier::changed, this, signalChanges);
  connect(&s.connection, &ConnectionNotifier::changed, this, signalChanges);
  connect(&s.session, &MessagingSession::changed, this, signalChanges);
  connect(&s.router, &AppRouter::locationChanged, this, &ChatListController::followRoute);
  // The route may already point at a chat when the controller is attached, and no locationChanged
  // would follow for it.
  followRoute();
}

void ChatListController::followTabs() {
  if (!_s || !_tabs) return;
  static const std::vector<ChatSummary> none;
  const auto& chats = _s->chats.state().value;
  // The tabs get the chats first, then the model gets tab and folders. While no list has loaded,
  // the tabs work on an empty one.
  _tabs->setChats(chats ? *chats : none);
  // setTab returns at once when neither the tab nor the folders differ, so an ordinary list change
  // does not cause a second rebuild here.
  _model->setTab(shownTab(), _tabs->folders());
  _watch.signalChanges();
}

QString ChatListController::shownTab() const {
  return _simple || !_tabs ? QStringLiteral("all") : _tabs->current();
}

QString ChatListController::emptyFolderKey() const {
  const QString tab = shownTab();
  // With no chats at all the list's own empty view stands instead.
  if (_archive || tab == QLatin1String("all") || !_model || _model->rowCount() > 0 || empty() ||
      !_s->chats.hasValue())
    return {};
  return tab == QLatin1String("unread") ? QStringLiteral("folderNoUnread")
                                        : QStringLiteral("folderEmpty");
}

QString ChatListController::emptyFolderId() const {
  if (emptyFolderKey().isEmpty()) return {};
  // The built-in tab "unread" matches no folder in the loop, so its id stays empty although the
  // key is set.
  const QString tab = shownTab();
  for (const ChatFolder& f : _tabs->folders())
    if (f.tabId() == tab) return f.id;
  return {};
}

void ChatListController::setSimple(bool simple) {
  if (simple == _simple) return;
  _simple = simple;
  followTabs();
  // followTabs returns early before attach, so the change of `simple` is signalled here for that
  // case.
  _watch.signalChanges();
}

void ChatListController::setTeamChatName(const QString& name) {
  if (name == _teamChatName) return;
  _teamChatName = name;
  followTeam();
  _watch.signalChanges();
}

void ChatListController::followTeam() {
  if (!_s || !_model) return;
  TeamUserIdNotifier* team = _s->team ? _s->team() : nullptr;
  // Called for a change of the id as well as of the name, since the model needs both together.
  // Without a team account it gets no id.
  _model->setTeam(team ? team->value() : std::nullopt, _teamChatName);
}

void ChatListController::setArchive(bool a) {
  if (a == _archive) return;
  _archive = a;
  if (_model) _model->setArchive(a);
  _watch.signalChanges();
}

bool ChatListController::loading() const {
  // The start of the list shows on the main view; the archive waits for the whole list.
  return _s && !_s->chats.hasValue() && (_archive || !_s->chats.firstRows()) && _s->chats.error().isEmpty();
}
bool ChatListController::failed() const {
  // An error counts only while there is no list: chats already loaded stay on screen when a later
  // load fails.
  return _s && !_s->chats.hasValue() && !_s->chats.error().isEmpty();
}
bool ChatListController::noAccount() const { return failed() && _s->chats.noAccount(); }
bool ChatListController::empty() const {
  // A list that has not loaded is not empty, so the empty view cannot appear while loading or
  // after a failure.
  return _s && _s->chats.hasValue() && _s->chats.state().value->empty();
}
bool ChatListController::demo() const { return _s && _s->session.isDemo(); }
bool ChatListController::connected() const { return _s && _s->connection.connected(); }

void ChatListController::followRoute() {
  if (!_s || !_model) return;
  const QString path = QUrl(_s->router.location()).path();
  const QStringList segs = path.split('/', Qt::SkipEmptyParts);
  QString open;
  // Only "/chats/<id>" opens a chat. "/chats/new", "/chats/archive" and "/chats/contacts" are
  // screens of their own, and for them, as for any longer or other path, `open` stays empty and
  // the selection is cleared.
  if (segs.size() == 2 && segs[0] == "chats" && !QStringList{"new", "archive", "contacts"}.contains(segs[1])) {
    open = QUrl::fromPercentEncoding(segs[1].toUtf8());
  }
  _model->setSelectedChat(open);
  _watch.signalChanges();
}

QString ChatListController::currentPeer() const {
  if (!_s) return {};
  if (_model && !_model->selectedChat().isEmpty()) return _model->selectedChat();
  const auto& v = _s->chats.state().value;
  // Taken from the list itself, not from the rows, so it does not depend on the tab or on the
  // archive being shown.
  return v && !v->empty() ? v->front().id : QString();
}

void ChatListController::retry() {
  if (_s) _s->chats.invalidate();
}

void ChatListController::open(const QString& chatId) {
  if (!_s) return;
  // The id came from a peer: it must stay one path segment, whatever it holds.
  _s->router.go("/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(chatId)));
}

namespace {

// The demo's own operations, or none while the session is not the demo.
MessagingDemo* demoOf(const std::optional<ChatListController::Ports>& s) {
  return s ? s->session.demo() : nullptr;
}

// How long the demo's peer types before its reply arrives.
constexpr int kDemoReplyDelayMs = 3000;

}  // namespace

void ChatListController::demoToggleConnection() {
  if (auto* d = demoOf(_s)) d->setConnected(!_s->connection.connected());
}
void ChatListController::demoIncoming(const QString& text) {
  // Empty when no chat is open and the list has none or has not loaded; the call then does
  // nothing, as it does outside the demo.
  const QString peer = currentPeer();
  if (auto* d = demoOf(_s); d && !peer.isEmpty()) d->receive(peer, text);
}
void ChatListController::demoTypeAndReply(const QString& text) {
  const QString peer = currentPeer();
  if (auto* d = demoOf(_s); d && !peer.isEmpty()) d->typeAndReply(peer, text, kDemoReplyDelayMs);
}
void ChatListController::demoNewPhone() {
  if (auto* d = demoOf(_s)) d->changePeerIdentity();
}
void ChatListController::demoNewDevice() {
  const QString peer = currentPeer();
  if (auto* d = demoOf(_s); d && !peer.isEmpty()) d->addPeerDevice(peer);
}

}  // namespace orlind::app
