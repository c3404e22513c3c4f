/*
 * Turns one message and what the page says about its chat into the list of menu actions, and holds
 * the rules for reactions, swiping and the pinned preview. A constant table gives an action its
 * name, label key and icon. The predicates on a message are shared: isFailedOwn feeds canForward,
 * offersReactions, swipesToReply and actionsFor, so a change to it moves all of them. Nothing here
 * keeps state between calls.
 */
#include "features/message_views/message_menu.h"

#include <array>

namespace orlind::app {

namespace {
struct ActionInfo {
  MessageAction action;
  const char* name;
  const char* labelKey;
  const char* icon;
};
// The rows stand in the order of the MessageAction enum, because info() uses the enum's value as
// the index. A new action needs its row at the same place here, and the array's size raised with
// it.
constexpr std::array<ActionInfo, 13> kActions{{
    {MessageAction::Reply, "reply", "actionReply", "reply"},
    {MessageAction::Copy, "copy", "actionCopy", "content_copy"},
    {MessageAction::Forward, "forward", "actionForward", "shortcut"},
    {MessageAction::Save, "save", "actionSaveToSaved", "bookmark_add_outlined"},
    {MessageAction::Resend, "resend", "actionResend", "replay"},
    {MessageAction::Edit, "edit", "actionEdit", "edit_outlined"},
    {MessageAction::Pin, "pin", "actionPin", "push_pin_outlined"},
    {MessageAction::Unpin, "unpin", "unpin", "push_pin"},
    {MessageAction::Select, "select", "actionSelect", "check_circle_outline"},
    {MessageAction::Delete, "delete", "actionDelete", "delete_outline"},
    {MessageAction::Retry, "retry", "retry", "refresh"},
    {MessageAction::Report, "report", "safetyReport", "flag_outlined"},
    {MessageAction::SaveImage, "save-image", "attachmentSave", "download"},
}};
const ActionInfo& info(MessageAction a) { return kActions[static_cast<size_t>(a)]; }
}  // namespace

QString messageActionName(MessageAction a) { return QString::fromLatin1(info(a).name); }
QString messageActionLabelKey(MessageAction a) { return QString::fromLatin1(info(a).labelKey); }
QString messageActionIcon(MessageAction a) { return QString::fromLatin1(info(a).icon); }

// Matches the exact, case-sensitive name, so "save-image" gives SaveImage, while "Reply" or an
// empty text gives nothing.
std::optional<MessageAction> messageActionFromName(const QString& name) {
  for (const ActionInfo& i : kActions) {
    if (name == QLatin1String(i.name)) return i.action;
  }
  return std::nullopt;
}

bool isFailedOwn(const ChatMessage& m) { return m.outgoing && m.status == MessageStatus::Failed; }

bool canForward(const ChatMessage& m) {
  if (m.deleted || m.viewOnce || m.isSystem() || isFailedOwn(m)) return false;
  // Text of spaces alone counts as nothing to forward, unless an attachment comes with it.
  return m.attachment || !m.text.trimmed().isEmpty();
}

bool offersReactions(const ChatMessage& m) {
  return !m.deleted && !m.viewOnce && !m.notice && !isFailedOwn(m) && !m.poll && !m.meeting;
}

// offersReactions tests `notice` but not isSystem(), so the system check is added here.
bool offersQuickReact(const ChatMessage& m) {
  return !m.isSystem() && offersReactions(m);
}

bool swipesToReply(const ChatMessage& m) {
  return !m.isSystem() && !m.deleted && !isFailedOwn(m) && !m.viewOnce && !m.poll && !m.meeting;
}

// The order of the pushes is the order in the menu. An own, sent text with the default options
// gives Reply, Copy, Forward, Save, Edit, Select, Delete; the same text failed gives Retry, Copy,
// Select, Delete.
std::vector<MessageAction> actionsFor(const ChatMessage& m, const MenuOptions& o) {
  using A = MessageAction;
  std::vector<A> out;
  // A view-once message leaves here, so none of the later rules needs to test for it.
  if (m.viewOnce) {
    if (o.allowSelect) out.push_back(A::Select);
    out.push_back(A::Delete);
    return out;
  }
  const bool failed = isFailedOwn(m);
  if (failed) out.push_back(A::Retry);
  if (!m.deleted && !failed) out.push_back(A::Reply);
  // The text is not trimmed here, unlike in canForward: a message of spaces can be copied but not
  // forwarded.
  if (!m.deleted && !m.text.isEmpty()) out.push_back(A::Copy);
  // A poll, a meeting card or a location means something only in the chat it was sent to.
  if (canForward(m) && !m.meeting && !m.location && !m.poll) {
    out.push_back(A::Forward);
    if (o.canSave) out.push_back(A::Save);
  }
  // A photo that is on this computer is saved to the downloads, as from the viewer.
  const bool imageFile = m.attachment && m.attachment->kind == AttachmentKind::Image &&
                         m.attachment->localPath && !m.attachment->localPath->isEmpty();
  if (imageFile && !m.deleted) out.push_back(A::SaveImage);
  const bool voiceFile = m.attachment && m.attachment->kind == AttachmentKind::Voice &&
                         m.attachment->localPath && !m.attachment->localPath->isEmpty();
  // Only one's own voice note is sent again, and only while it has not reached anyone: a
  // delivered or read one would arrive twice, and a failed one offers Retry instead.
  const bool reached = m.status == MessageStatus::Delivered || m.status == MessageStatus::Read;
  if (m.outgoing && !m.deleted && voiceFile && !failed && !reached && o.canSend)
    out.push_back(A::Resend);
  // Only a text is edited: the core refuses an edit of any card.
  const bool card = m.meeting || m.location || m.contact || m.poll || m.checklist;
  if (m.outgoing && !m.deleted && !failed && !m.attachment && !card) out.push_back(A::Edit);
  // Unpin comes first and does not ask whether the message is deleted or failed, so whatever is
  // pinned can still be unpinned.
  if (o.canPin && o.pinnedId && *o.pinnedId == m.id) {
    out.push_back(A::Unpin);
  } else if (o.canPin && !m.deleted && !m.isSystem() && !failed) {
    out.push_back(A::Pin);
  }
  if (o.allowSelect) out.push_back(A::Select);
  out.push_back(A::Delete);
  if (!m.outgoing && !m.deleted && !m.isSystem()) out.push_back(A::Report);
  return out;
}

const QStringList& quickReactions() {
  static const QStringList list{
      QString::fromUtf8("\u2764\uFE0F"), QString::fromUtf8("\U0001F44D"),
      QString::fromUtf8("\U0001F525"),   QString::fromUtf8("\U0001F602"),
      QString::fromUtf8("\U0001F62E"),   QString::fromUtf8("\U0001F622"),
      QString::fromUtf8("\U0001F64F")};
  return list;
}

std::optional<QString> myReaction(const ChatMessage& m) {
  for (const Reaction& r : m.reactions) {
    if (r.mine) return r.emoji;
  }
  return std::nullopt;
}

// The comparison is of whole strings, so a heart with and without its U+FE0F selector are two
// different picks. Nothing returned means no reaction is left.
std::optional<QString> reactionPick(const QString& picked, const std::optional<QString>& current) {
  if (picked.isEmpty() || (current && *current == picked)) return std::nullopt;
  return picked;
}

QString pinnedPreviewText(const ReplyPreview& p, const QString& kindWord) {
  QString text = p.text;
  // The pair goes first: "a\r\nb" becomes "a b", where replacing the characters singly would leave
  // two spaces.
  text.replace(QLatin1String("\r\n"), QLatin1String(" "));
  text.replace(QChar('\n'), QChar(' ')).replace(QChar('\r'), QChar(' '));
  text = text.trimmed();
  if (!p.kind) return text;
  return text.isEmpty() ? kindWord : kindWord + QLatin1String(": ") + text;
}

}  // namespace orlind::app
