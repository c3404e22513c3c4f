/*
 * Presents a chat's messages to the view as rows, newest first, over items stored oldest first, so
 * position p is row count - 1 - p. An item holds just id, time and author; the content is fetched
 * through the lookup when a row is read, so the owner must have a message in place before its row
 * is announced. An optional display function can hide a row or put a merged message in its place.
 * Changes to the rows are followed by notices to the neighbours, whose day headers and run edges
 * depend on them. data answers what depends on a row's place and passes the rest to messageField,
 * which works from the message alone.
 */
#include "features/chats/message_list_model.h"
#include "features/message_views/message_parts.h"
#include "features/chat_list/group_event_map.h"

#include <QFileInfo>

#include <QVariantList>
#include <QVariantMap>

#include <QUrl>

#include "data/messaging/call_lines.h"
#include "features/message_views/attachment_text.h"
#include "features/message_views/attachment_views.h"
#include "features/chats/bots/bot_views.h"
#include "features/chats/rich/rich_faces.h"
#include "features/chats/location/location_flow.h"
#include "features/message_views/message_menu.h"
#include "features/message_views/view_once.h"

namespace orlind::app {

namespace {
QString kindName(AttachmentKind k) {
  switch (k) {
    case AttachmentKind::Image:
      return "image";
    case AttachmentKind::Video:
      return "video";
    case AttachmentKind::Voice:
      return "voice";
    case AttachmentKind::File:
      return "file";
  }
  return {};
}
// A part a row lacks reads as undefined in the view rather than as an empty map or list: the
// view makes a new script object of every map or list it reads, and most rows lack most parts.
template <class Container>
QVariant present(Container&& c) {
  // Emptiness is tested before the container is forwarded, since it may be moved from afterwards.
  return c.isEmpty() ? QVariant() : QVariant(std::forward<Container>(c));
}
}  // namespace

// The key by which neighbouring rows are grouped into runs. System rows share one author, own
// messages another, and a message without a sender id is grouped under its chat's id.
QString itemAuthor(const ChatMessage& m) {
  if (m.isSystem()) return "event";
  if (m.outgoing) return "me";
  return m.senderId.value_or(m.chatId);
}

bool sameRun(const QString& authorA, const QDateTime& a, const QString& authorB, const QDateTime& b) {
  // With one author, 10:00:00 and 10:01:59 are one run, while 10:02:00 starts a new one. Callers
  // compare neighbours only, so a run can last far longer than two minutes as long as no single
  // gap reaches 120 seconds.
  return authorA == authorB && a.secsTo(b) < 120;
}

MessageListModel::MessageListModel(Lookup lookup, QObject* parent)
    : QAbstractListModel(parent), _lookup(std::move(lookup)) {}

int MessageListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : count();
}

int MessageListModel::_position(const QString& id) const {
  // A linear search from the newest item back, so recent messages are found in few steps. The
  // index is unsigned, which is why the test and the decrement are one expression: the body sees
  // size - 1 down to 0.
  for (size_t i = _items.size(); i-- > 0;) {
    if (_items[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

int MessageListModel::rowOf(const QString& id) const {
  const int p = _position(id);
  // The -1 of an unknown id is passed on as it is; converting it like a position would give a row
  // past the end.
  return p < 0 ? -1 : rowFor(p);
}

std::vector<QString> MessageListModel::ids() const {
  std::vector<QString> out;
  out.reserve(_items.size());
  for (const Item& i : _items) out.push_back(i.id);
  return out;
}

void MessageListModel::replaceAll(const std::vector<ChatMessage>& oldestFirst) {
  // The views hear what changed: rows that went, rows that came, and the rows kept (whose
  // content may have changed); only rows kept in another order reset the model.
  QHash<QString, int> wanted;
  wanted.reserve(static_cast<int>(oldestFirst.size()));
  // Maps each id to its place in the new list. A repeated id takes one entry only, so the map ends
  // up smaller than the list and the check below picks the reset.
  for (int j = 0; j < static_cast<int>(oldestFirst.size()); ++j) wanted.insert(oldestFirst[size_t(j)].id, j);
  int last = -1;
  bool sameOrder = true;
  for (const Item& i : _items) {
    const auto it = wanted.constFind(i.id);
    if (it == wanted.constEnd()) continue;
    // The kept rows must have rising places in the new list. Old A B C against new A C D gives 0
    // and 1, which is fine; old A B against new B A gives 1 then 0, and the model is reset.
    if (*it <= last) {
      sameOrder = false;
      break;
    }
    last = *it;
  }
  if (!sameOrder || wanted.size() != static_cast<int>(oldestFirst.size())) {
    beginResetModel();
    _items.clear();
    _items.reserve(oldestFirst.size());
    for (const ChatMessage& m : oldestFirst) _items.push_back({m.id, m.sentAt, authorOf(m)});
    endResetModel();
    emit countChanged();
    return;
  }
  const int before = count();
  // Runs of rows no longer there, newest first so positions below stay valid.
  for (int hi = count() - 1; hi >= 0;) {
    if (wanted.contains(_items[size_t(hi)].id)) {
      --hi;
      continue;
    }
    // Widens the run towards older items, so neighbours that go are announced as one removal.
    int lo = hi;
    while (lo > 0 && !wanted.contains(_items[size_t(lo - 1)].id)) --lo;
    // The newer end has the smaller row, so hi comes first. With 5 items and positions 1 to 2
    // going, the rows are 2 to 3. Both are worked out before the erase changes the count.
    beginRemoveRows({}, rowFor(hi), rowFor(lo));
    _items.erase(_items.begin() + lo, _items.begin() + hi + 1);
    endRemoveRows();
    hi = lo - 1;
  }
  // What is left is in the new order: the new rows go in between, a run at a time.
  size_t at = 0;
  // Two cursors walk together: at over the items kept, j over the new list. Matching ids move both
  // on; otherwise everything up to the next kept id is a run of new rows.
  for (size_t j = 0; j < oldestFirst.size();) {
    if (at < _items.size() && _items[at].id == oldestFirst[j].id) {
      // Runs and day headers are worked out from the item, not from the message, so a kept item
      // must take over the new time and author.
      _items[at].sentAt = oldestFirst[j].sentAt;
      _items[at].author = authorOf(oldestFirst[j]);
      ++at, ++j;
      continue;
    }
    size_t end = j;
    while (end < oldestFirst.size() && (at >= _items.size() || _items[at].id != oldestFirst[end].id)) ++end;
    const int n = static_cast<int>(end - j);
    // A run placed before position at begins at row count - at. With 3 items and at = 1 that is
    // row 2, which pushes the oldest item down; at the newest end, at = 3 gives row 0.
    const int first = count() - static_cast<int>(at);
    beginInsertRows({}, first, first + n - 1);
    std::vector<Item> run;
    run.reserve(size_t(n));
    for (size_t k = j; k < end; ++k) run.push_back({oldestFirst[k].id, oldestFirst[k].sentAt, authorOf(oldestFirst[k])});
    _items.insert(_items.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
    endInsertRows();
    // Steps over the run just inserted, so at points again to the kept item that ended it.
    at += size_t(n);
    j = end;
  }
  // Kept rows may show something else now, and every row's neighbours may have changed.
  if (count() > 0) emit dataChanged(index(0), index(count() - 1));
  // The total can be the same although rows went and came, and then countChanged is not sent.
  if (count() != before) emit countChanged();
}

// The caller passes messages that are older than all items and not in the list yet; neither is
// checked here.
void MessageListModel::insertFront(const std::vector<ChatMessage>& oldestFirst) {
  if (oldestFirst.empty()) return;
  // Oldest-first front is the end of the newest-first rows.
  const int n = static_cast<int>(oldestFirst.size());
  // With 50 items and 20 older ones, the new rows are 50 to 69, and the rows already there keep
  // their numbers.
  beginInsertRows({}, count(), count() + n - 1);
  std::vector<Item> front;
  front.reserve(oldestFirst.size());
  for (const ChatMessage& m : oldestFirst) front.push_back({m.id, m.sentAt, authorOf(m)});
  _items.insert(_items.begin(), front.begin(), front.end());
  endInsertRows();
  // After the insertion, position n is the item that used to be the oldest, and n - 1 is the new
  // one next to it.
  touchAround(n);  // the old oldest may lose its day header or run start
  emit countChanged();
}

void MessageListModel::insertByTime(const ChatMessage& m) {
  // The search starts at the newest end, so an ordinary new message stops at once. Of two messages
  // with the same time, the one inserted later goes on the newer side.
  int position = count();
  while (position > 0 && m.sentAt < _items[static_cast<size_t>(position - 1)].sentAt) --position;
  // Taken before the insertion: a position equal to the count is row 0, the newest end.
  const int row = count() - position;
  beginInsertRows({}, row, row);
  _items.insert(_items.begin() + position, Item{m.id, m.sentAt, authorOf(m)});
  endInsertRows();
  touchAround(position);
  emit countChanged();
}

// Announces every role of this one row. The item's time is left alone, so the row does not move.
// Use refresh when the neighbours may look different too.
void MessageListModel::update(const QString& id) {
  const int p = _position(id);
  if (p < 0) return;
  const ChatMessage* m = _lookup(id);
  if (m) _items[static_cast<size_t>(p)].author = authorOf(*m);
  const QModelIndex i = index(rowFor(p));
  emit dataChanged(i, i);
}

// The author of what the row shows: a merged message may have another author than the one stored
// under the item's id.
QString MessageListModel::authorOf(const ChatMessage& m) const {
  ChatMessage merged;
  if (_display && _display(m, merged) == Shown::Merged) return itemAuthor(merged);
  return itemAuthor(m);
}

// For when the display function would answer differently than before. The authors in the items
// come from its earlier answers, so they are worked out again before the views are told.
void MessageListModel::redisplay() {
  if (_items.empty()) return;
  for (Item& i : _items) {
    if (const ChatMessage* m = _lookup(i.id)) i.author = authorOf(*m);
  }
  emit dataChanged(index(0), index(count() - 1));
}

QString MessageListModel::shownSenderName(int position) const {
  const ChatMessage* m = _lookup(_items[static_cast<size_t>(position)].id);
  if (!m) return {};
  ChatMessage merged;
  // Here m points to the local merged message, so the name must be read before returning.
  if (_display && _display(*m, merged) == Shown::Merged) m = &merged;
  return m->senderName.value_or(QString());
}

void MessageListModel::refresh(const QString& id) {
  const int p = _position(id);
  if (p < 0) return;
  // The row itself is announced in full first, including whether it is hidden. The neighbours
  // follow, because a row that hides or appears changes who their shown neighbour is.
  update(id);
  touchAround(p);
}

bool MessageListModel::hidden(int position) const {
  if (!_display) return false;
  const ChatMessage* m = _lookup(_items[static_cast<size_t>(position)].id);
  ChatMessage unused;
  // A row whose message the lookup does not find does not count as hidden.
  return m && _display(*m, unused) == Shown::Hidden;
}

int MessageListModel::shownNeighbour(int position, int step) const {
  // A step of -1 looks for the older neighbour and +1 for the newer one. Hidden rows are passed
  // over, so they do not break a run; -1 means no shown row is left on that side.
  for (int q = position + step; q >= 0 && q < count(); q += step) {
    if (!hidden(q)) return q;
  }
  return -1;
}

void MessageListModel::remove(const QString& id) {
  const int p = _position(id);
  if (p < 0) return;
  // Worked out before the erase, as the row depends on the count.
  const int row = rowFor(p);
  beginRemoveRows({}, row, row);
  _items.erase(_items.begin() + p);
  endRemoveRows();
  // After the erase, p is the next newer item and p - 1 the older one: the two that have just
  // become neighbours. At either end, the missing one is skipped.
  touchAround(p);
  emit countChanged();
}

void MessageListModel::touchAround(int position) {
  // Neighbours' headers and run edges depend on this item.
  for (int p : {position - 1, position, position + 1}) {
    if (p < 0 || p >= count()) continue;
    const QModelIndex i = index(rowFor(p));
    // Naming the roles keeps the neighbours' bubbles from reading their whole content again.
    emit dataChanged(i, i, {DayHeaderRole, FirstOfRunRole, LastOfRunRole, SenderShownRole});
  }
}

void MessageListModel::setHighlight(const QString& id) {
  const QString old = _highlight;
  // Set before the signals go out, since views read the role again as soon as they hear them. An
  // id that is not in the list is simply skipped below.
  _highlight = id;
  for (const QString& x : {old, id}) {
    const int p = _position(x);
    if (p >= 0) emit dataChanged(index(rowFor(p)), index(rowFor(p)), {HighlightedRole});
  }
}

void MessageListModel::setUnreadAnchor(const QString& id) {
  const QString old = _unreadAnchor;
  _unreadAnchor = id;
  // The row that had the divider draws again without it.
  for (const QString& x : {old, id}) {
    const int p = _position(x);
    if (p >= 0) emit dataChanged(index(rowFor(p)), index(rowFor(p)), {UnreadDividerRole});
  }
}

QString MessageListModel::dayHeader(int position) const {
  // Days are compared in local time, so two messages on either side of local midnight are split
  // even when they share a UTC date. The oldest item of a day carries its header, and the oldest
  // loaded item has one in any case.
  const QDate day = _items[static_cast<size_t>(position)].sentAt.toLocalTime().date();
  if (position > 0 && _items[static_cast<size_t>(position - 1)].sentAt.toLocalTime().date() == day) {
    return {};
  }
  const QDate today = _now().toLocalTime().date();
  // Counts calendar days, not 24-hour spans: a message from 23:59 reads as yesterday one minute
  // later. A date ahead of today gives a negative number and falls through to the written date.
  const qint64 days = day.daysTo(today);
  if (days == 0) return "today";
  if (days == 1) return "yesterday";
  // On 2 January 2025, a message from 31 December 2024 is two days back and from another year, so
  // its header includes the year. One from the same year is shown without it.
  return _locale.toString(day, day.year() == today.year() ? "MMMM d" : "MMMM d, yyyy");
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  // Row 0 is the newest: with 5 items it is position 4, and row 4 is position 0.
  const int p = count() - 1 - index.row();
  const Item& item = _items[static_cast<size_t>(p)];
  const ChatMessage* m = _lookup(item.id);
  ChatMessage merged;
  // Without a message or a display function, the row counts as showing itself. When the answer is
  // Merged, the function has filled merged, which lives until this call ends.
  const Shown shown = m && _display ? _display(*m, merged) : Shown::Itself;
  // Must come before the next check, because it is the one role a hidden row still answers.
  if (role == VoiceHalfRole) return shown == Shown::Hidden;
  if (shown == Shown::Hidden) return {};
  if (shown == Shown::Merged) m = &merged;
  switch (role) {
    case IdRole:
      // For a merged row this is the merged message's id, which may differ from the item's. That
      // is why the highlight below accepts either id.
      return m ? m->id : item.id;
    case DayHeaderRole:
      return dayHeader(p);
    case FirstOfRunRole: {
      // The neighbour is the nearest older row that is shown. The oldest shown row has none and
      // starts a run.
      const int q = shownNeighbour(p, -1);
      return q < 0 || !sameRun(_items[static_cast<size_t>(q)].author, _items[static_cast<size_t>(q)].sentAt,
                               item.author, item.sentAt);
    }
    case SenderShownRole: {
      // True at the start of a run, and also inside one when the older shown row bears another
      // name, so a change of name by the same author is visible.
      const int q = shownNeighbour(p, -1);
      return q < 0 ||
             !sameRun(_items[static_cast<size_t>(q)].author, _items[static_cast<size_t>(q)].sentAt,
                      item.author, item.sentAt) ||
             shownSenderName(q) != (m ? m->senderName.value_or(QString()) : QString());
    }
    case LastOfRunRole: {
      const int q = shownNeighbour(p, 1);
      return q < 0 || !sameRun(item.author, item.sentAt, _items[static_cast<size_t>(q)].author,
                               _items[static_cast<size_t>(q)].sentAt);
    }
    case HighlightedRole:
      return !_highlight.isEmpty() && (item.id == _highlight || (m && m->id == _highlight));
    case UnreadDividerRole:
      return !_unreadAnchor.isEmpty() && item.id == _unreadAnchor;
    default:
      break;
  }
  // The roles above can still be answered from the item alone; those below need the message.
  if (!m) return {};
  if (role == PartsRole) {
    // The fields by their names, as a row's bubble reads them.
    static const QHash<QByteArray, int> roles = [this] {
      QHash<QByteArray, int> out;
      const QHash<int, QByteArray> names = roleNames();
      for (auto it = names.cbegin(); it != names.cend(); ++it) out.insert(it.value(), it.key());
      return out;
    }();
    // The fields come from the message already chosen above, so the display function runs once for
    // all parts. A name that is not in the table becomes role -1, for which messageField returns
    // nothing. The same goes for roles that depend on the row's place, which have to be read on
    // their own.
    return messagePartsOf([&](const char* name) { return messageField(*m, roles.value(name, -1)); });
  }
  return messageField(*m, role);
}

QVariant MessageListModel::messageField(const ChatMessage& message, int role) const {
  const ChatMessage* m = &message;
  switch (role) {
    case OutgoingRole:
      return m->outgoing;
    case TextRole:
      return m->text;
    case TimeTextRole:
      return _locale.toString(m->sentAt.toLocalTime().time(), "HH:mm");
    case StatusRole:
      return messageStatusName(m->status);
    case EditedRole:
      // A deleted message does not count as edited, even if it was edited before.
      return m->editedAt.has_value() && !m->deleted;
    case DeletedRole:
      return m->deleted;
    case SystemRole:
      return m->isSystem();
    case NoticeKindRole:
      return m->notice ? chatNoticeKindName(m->notice->kind) : QString();
    case NoticeActorRole:
      return m->notice ? m->notice->actorName.value_or(QString()) : QString();
    case NoticeDeviceRole:
      return m->notice ? m->notice->deviceLabel.value_or(QString()) : QString();
    case NoticeDeviceIdRole:
      return m->notice ? m->notice->deviceId : 0;
    case NoticeOwnRole:
      return m->notice && !m->notice->actor;
    case FileRole: {
      // The file, media, voice and video note roles exclude each other, so a message answers one
      // of them at most. Deleted and view-once messages answer none; the latter have a role of
      // their own.
      if (m->deleted || m->viewOnce || !m->attachment || m->attachment->kind != AttachmentKind::File) {
        return {};
      }
      const Attachment& a = *m->attachment;
      const ByteText size = formatBytes(a.size);
      return QVariantMap{{"name", a.fileName.value_or(QString())},
                         {"mime", a.mimeType},
                         {"size", a.size},
                         {"sizeKey", size.key},
                         {"sizeValue", size.value},
                         {"local", a.localPath && !a.localPath->isEmpty()},
                         {"glyph", fileGlyph(a.mimeType)},
                         {"durationMs", a.durationMs.value_or(0)}};
    }
    case MediaRole: {
      if (m->deleted || m->viewOnce || !m->attachment) return {};
      const Attachment& a = *m->attachment;
      if (a.kind != AttachmentKind::Image && a.kind != AttachmentKind::Video) return {};
      if (a.videoNote) return {};  // drawn as a rounded square of its own
      const QSize box = photoBoxSize(attachmentAspect(a), 300, 360);
      QVariantList chip;
      for (const ChipPart& p : chipParts(a)) {
        chip << QVariantMap{{"text", p.text}, {"key", p.key}};
      }
      const bool local = a.localPath && !a.localPath->isEmpty();
      // Only an image already on this device has a source, and only a local video has a path;
      // until the download is there, both are empty and the view has just the box and the chip.
      return QVariantMap{{"video", a.kind == AttachmentKind::Video},
                         {"width", box.width()},
                         {"height", box.height()},
                         {"chip", chip},
                         {"local", local},
                         {"source", local && a.kind == AttachmentKind::Image
                                        ? QUrl::fromLocalFile(*a.localPath).toString()
                                        : QString()},
                         // A video here shows its poster.
                         {"videoPath", local && a.kind == AttachmentKind::Video ? *a.localPath : QString()},
                         {"durationMs", a.durationMs.value_or(0)}};
    }
    case VoiceRole: {
      if (m->deleted || m->viewOnce || !m->attachment || m->attachment->kind != AttachmentKind::Voice) {
        return {};
      }
      const Attachment& a = *m->attachment;
      QVariantList bars;
      // Holds every bar within 0 to 255: 300 becomes 255 and -4 becomes 0. Without a waveform, the
      // list is empty.
      for (int v : a.waveform.value_or(std::vector<int>{})) bars << std::clamp(v, 0, 255);
      return QVariantMap{{"durationMs", a.durationMs.value_or(0)},
                         {"waveform", bars},
                         {"local", a.localPath && !a.localPath->isEmpty()},
                         {"hasText", !m->text.trimmed().isEmpty()}};
    }
    case VideoNoteRole: {
      if (m->deleted || m->viewOnce || !m->attachment || !m->attachment->videoNote ||
          m->attachment->kind != AttachmentKind::Video) {
        return {};
      }
      const Attachment& a = *m->attachment;
      // Here the disk is asked as well, unlike in the roles above: a path whose file has since
      // gone counts as not local, and the source stays empty.
      const bool local = a.localPath && !a.localPath->isEmpty() && QFileInfo(*a.localPath).isFile();
      // The thumbnail travels inside the row as a data URL, so the view can draw it without a
      // file.
      return QVariantMap{{"durationMs", a.durationMs.value_or(0)},
                         {"local", local},
                         {"source", local ? QUrl::fromLocalFile(*a.localPath).toString() : QString()},
                         {"thumbnail", a.thumbnail ? QString::fromLatin1("data:image/jpeg;base64," +
                                                                         a.thumbnail->toBase64())
                                                   : QString()}};
    }
    case ViewOnceRole: {
      if (m->deleted || !m->viewOnce) return {};
      const ViewOnceFace f = viewOnceFace(*m);
      return QVariantMap{{"titleKey", f.titleKey}, {"openedBy", f.openedBy}, {"kindTitle", f.kindTitle},
                         {"hintKey", f.hintKey},   {"glyph", f.glyph},       {"spent", f.spent},
                         {"tappable", f.tappable}};
    }
    case TransferRole: {
      if (m->deleted || m->viewOnce || !m->attachment || !transferButtonNeeded(*m)) return {};
      return QVariantMap{{"state", transferButtonStateName(transferButtonState(*m))},
                         {"progress", m->attachment->progress},
                         {"determinate", transferShowsProgress(*m)}};
    }
    case CallRole:
      return m->call ? present(calls::callLineMap(*m->call, _locale, isGroupChatId(m->chatId)))
                     : QVariant();
    case GroupEventRole:
      return m->groupEvent ? present(groupEventMap(*m->groupEvent)) : QVariant();
    case RichRole:
      return m->poll || m->checklist || m->contact ? present(richFace(*m, _viewer(), _sendable()))
                                                   : QVariant();
    case LocationRole:
      return m->location && !m->deleted ? present(locationRow(*m->location)) : QVariant();
    case BotButtonsRole:
      return present(botButtonRows(*m));
    case QuickReactRole:
      return offersQuickReact(*m) && _reactable(*m);
    case SwipeReplyRole:
      return swipesToReply(*m) && _sendable();
    case MeetingRole: {
      if (!m->meeting || m->deleted) return {};
      // The edit time is added only for an edited message, so the view finds no such entry on one
      // that was never edited.
      QVariantMap row = meetingRow(*m->meeting);
      // The calendar file's sequence follows the message's edits.
      if (m->editedAt) row.insert(QStringLiteral("editedAtMs"), m->editedAt->toMSecsSinceEpoch());
      return row;
    }
    case NoticeSecondsRole:
      return m->notice ? m->notice->expiresInS : 0;
    case ReplyIdRole:
      return m->replyTo && !m->deleted ? m->replyTo->messageId : QString();
    case ReplyTextRole:
      // Works on a copy with the line breaks turned into spaces, so the quote can stand on one
      // line while the message keeps its text.
      return m->replyTo ? QString(m->replyTo->text).replace('\n', ' ') : QString();
    case ReplyOwnRole:
      return m->replyTo && m->replyTo->outgoing;
    case ReplyKindRole:
      return m->replyTo && m->replyTo->kind ? kindName(*m->replyTo->kind) : QString();
    case QuoteExpiredRole:
      return m->quoteExpired;
    case SenderNameRole:
      return m->senderName.value_or(QString());
    case FailedRole:
      return m->outgoing && m->status == MessageStatus::Failed;
    case ExpiresRole:
      return m->expiresInS > 0 && !m->deleted;
    case ExpiresAtRole:
      // An invalid date stands for a message with no set end. ExpiresRole may already be true
      // then, as it looks at the duration instead.
      return m->expiresAt.value_or(QDateTime());
    case ReactionsRole: {
      if (m->deleted || m->reactions.empty()) return {};
      QVariantList list;
      for (const Reaction& r : m->reactions) {
        // A meeting card's answers travel as "✅" and "❌": the card lists them already.
        if (m->meeting && (r.emoji == u"\u2705" || r.emoji == u"\u274C")) continue;
        list << QVariantMap{{"emoji", r.emoji}, {"count", r.count}, {"mine", r.mine}};
      }
      // Leaving out a card's answers can empty the list; the row then looks like one without
      // reactions.
      if (list.isEmpty()) return {};
      return list;
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
  // These names are what the view binds to and also the keys by which PartsRole finds its fields.
  // A new role needs an entry here besides its case in data or messageField, and each name must be
  // unique, or the reversed table would lose a role.
  return {{IdRole, "messageId"},          {OutgoingRole, "outgoing"},
          {TextRole, "text"},             {TimeTextRole, "timeText"},
          {StatusRole, "status"},         {EditedRole, "edited"},
          {DeletedRole, "deleted"},       {SystemRole, "system"},
          {NoticeKindRole, "noticeKind"}, {NoticeActorRole, "noticeActor"},
          {NoticeDeviceRole, "noticeDevice"}, {NoticeSecondsRole, "noticeSeconds"},
          {ReplyIdRole, "replyId"},       {ReplyTextRole, "replyText"},
          {ReplyOwnRole, "replyOwn"},     {ReplyKindRole, "replyKind"},
          {QuoteExpiredRole, "quoteExpired"}, {DayHeaderRole, "dayHeader"},
          {UnreadDividerRole, "unreadDivider"}, {FirstOfRunRole, "firstOfRun"}, {SenderShownRole, "senderShown"},
          {LastOfRunRole, "lastOfRun"},   {HighlightedRole, "highlighted"},
          {SenderNameRole, "senderName"}, {FailedRole, "failed"},
          {ExpiresRole, "expires"},       {ReactionsRole, "reactions"},
          {NoticeDeviceIdRole, "noticeDeviceId"}, {NoticeOwnRole, "noticeOwn"},
          {FileRole, "file"},             {MediaRole, "media"},
          {TransferRole, "transfer"},     {ViewOnceRole, "viewOnce"},
          {ExpiresAtRole, "expiresAt"},   {VoiceRole, "voice"},
          {VideoNoteRole, "videoNote"},   {VoiceHalfRole, "voiceHalf"},
          {CallRole, "call"},            {GroupEventRole, "groupEvent"},
          {RichRole, "rich"},
          {LocationRole, "location"},
          {BotButtonsRole, "botButtons"}, {MeetingRole, "meeting"},
          {QuickReactRole, "quickReact"}, {PartsRole, "parts"},
          {SwipeReplyRole, "swipeReply"}};
}

}  // namespace orlind::app
