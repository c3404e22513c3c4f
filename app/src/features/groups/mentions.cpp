/*
 * Follows the "@" query in the composer and offers matching group members. The controller takes
 * text and cursor through update(), and recomputes the candidates when the query, the chat, the
 * group or the own id changes. pick() finds the candidates again and returns the new text without
 * storing it, so the composer has to report it back through update().
 */
#include "features/groups/mentions.h"

#include <QRegularExpression>

#include "shell/phone_format.h"
#include "data/groups/group_providers.h"
#include "features/groups/group_pages.h"
#include "features/groups/group_screens.h"
#include "features/groups/groups_v2_providers.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

bool isLineBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
}

const L10n& l10nOf(const QObject* object) {
  if (const L10nScope* scope = L10nScope::find(object))
    return static_cast<const L10n&>(*scope->catalogue());
  // Kept static because the caller gets a reference that must outlive this call.
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *english;
}

}  // namespace

std::optional<MentionQuery> mentionQueryAt(const QString& text, int selectionStart,
                                           int selectionEnd) {
  if (selectionStart < 0 || selectionEnd < 0 || selectionStart != selectionEnd) return std::nullopt;
  const QString before = text.left(selectionStart);
  // Only the last "@" before the cursor counts. In "hi @an" with the cursor at 6 it stands at 3
  // after a space, giving the query "an" with offset 3. In "@a b@c" the last one follows a letter,
  // so there is no query, and the earlier one is not tried.
  const qsizetype at = before.lastIndexOf(u'@');
  if (at < 0) return std::nullopt;
  if (at > 0 && !before.at(at - 1).isSpace()) return std::nullopt;
  const QString query = before.mid(at + 1);
  if (query.size() >= 33 || query.contains(QStringLiteral("  "))) return std::nullopt;
  if (std::any_of(query.begin(), query.end(), isLineBreak)) return std::nullopt;
  return MentionQuery{query, int(at)};
}

std::vector<MentionableMember> mentionableMembers(const L10n& l10n, const GroupInfo& info) {
  std::vector<MentionableMember> out;
  for (const GroupMember& m : info.members) {
    QString name = m.name ? m.name->trimmed() : QString();
    // A blank name falls back to the formatted number, then to the text for an unknown number.
    if (name.isEmpty())
      name = m.phone && !m.phone->isEmpty() ? formatPhone(*m.phone) : l10n.unknownNumber();
    name = name.trimmed();
    if (!name.isEmpty()) out.push_back({name, m.id});
  }
  return out;
}

std::vector<MentionableMember> mentionCandidates(const std::vector<MentionableMember>& members,
                                                 const QString& query,
                                                 const std::optional<QString>& myUserId) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QString q = query.toLower();
  std::vector<MentionableMember> out;
  for (const MentionableMember& m : members) {
    // Skipped before the limit is counted, so the own user takes none of the six places.
    if (myUserId && m.userId == *myUserId) continue;
    const QString name = m.name.toLower();
    const QStringList words = name.split(blanks, Qt::SkipEmptyParts);
    // For "Anna Maria", "ma" matches the second word and "anna m" the whole name, but "nna"
    // matches neither.
    const bool match =
        q.isEmpty() || name.startsWith(q) ||
        std::any_of(words.begin(), words.end(), [&](const QString& w) { return w.startsWith(q); });
    if (!match) continue;
    out.push_back(m);
    if (int(out.size()) == kMentionCandidates) break;
  }
  return out;
}

MentionController::MentionController(QObject* parent) : QObject(parent) {
  _watch.look();
}

MentionController::MentionController(GroupPageServices& services, const QString& chatId,
                                     QObject* parent)
    : QObject(parent), _s(&services), _chatId(chatId) {
  _watch.look();
  start();
}

void MentionController::componentComplete() {
  // Services are looked up once the QML object is complete; without them start() does nothing.
  if (!_s) _s = GroupPageServices::of(this);
  start();
}

void MentionController::start() {
  // Both constructors' paths lead here, and the flag keeps the signals from being connected twice.
  if (_started || !_s) return;
  _started = true;
  _s->followGroup(
      this, [this] { return _chatId; }, [this] { showCandidates(); });
  connect(&_s->myId, &MyUserIdNotifier::changed, this, [this] { showCandidates(); });
  showCandidates();
}

void MentionController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  // Text and query belong to the old chat's composer; a kept offset would point into the wrong
  // text.
  _text.clear();
  _query.reset();
  showCandidates();
}

void MentionController::update(const QString& text, int selectionStart, int selectionEnd) {
  auto query = mentionQueryAt(text, selectionStart, selectionEnd);
  const bool same = query == _query;
  // The text is stored even when the query is unchanged, because pick() cuts from it and the part
  // after the cursor may differ.
  _text = text;
  _query = std::move(query);
  if (!same) showCandidates();
}

std::vector<MentionableMember> MentionController::current() const {
  if (!_s || !_query || !isGroupChatId(_chatId)) return {};
  const auto& v2 = _s->v2.info(_chatId);
  // Mentions travel only in groups-v2 posts, and a channel's readers post nothing.
  if (!v2 || v2->switches.mode == GroupMode::Channel) return {};
  // Only a loaded info counts: asking starts the load, which the header has done.
  const auto& state = _s->groups.infos.state(_chatId);
  if (!state.value) return {};
  // The entry the group marks as the own one is left out too, whatever id it has.
  GroupInfo others = *state.value;
  std::erase_if(others.members, [](const GroupMember& m) { return m.isMe; });
  return mentionCandidates(mentionableMembers(l10nOf(this), others), _query->text,
                           _s->myId.value());
}

void MentionController::showCandidates() {
  _candidates.setRows(current());
  _watch.signalChanges();
}

// Looks in the current candidates, so a member who has dropped out since the list was shown gives
// an empty map. A query is sure to stand inside the loop, as current() returns nothing without
// one.
QVariantMap MentionController::pick(const QString& userId) const {
  for (const MentionableMember& m : current()) {
    if (m.userId != userId) continue;
    const QString inserted = QLatin1Char('@') + m.name + QLatin1Char(' ');
    // The end is the cursor position of the last update. For "hi @an", 3 + 1 + 2 = 6; picking Anna
    // replaces "@an" with "@Anna ", which puts the cursor at 3 + 6 = 9.
    const int end = _query->offset + 1 + int(_query->text.size());
    const QString text = _text.left(_query->offset) + inserted + _text.mid(end);
    return {{"text", text}, {"cursor", _query->offset + int(inserted.size())}, {"name", m.name}};
  }
  return {};
}

}  // namespace orlind::app
