/*
 * Holds the decisions behind a notification, apart from the code that acts on them.
 * phoneNotificationFor() takes a message and a snapshot of settings and app state, picks an
 * outcome and fills in as much of the notification as that outcome needs. The helpers reduce a
 * message to one line of text and translate between chat ids and routes. Only NotifyLog keeps
 * state, to hold back repeated log words.
 */
#include "data/notifications/phone_rules.h"

#include <QUrl>

#include "shell/shared_preferences.h"
#include "data/messaging/call_lines.h"
#include "data/meetings/meeting_post.h"
#include "l10n/l10n_base.h"

namespace orlind::app {

namespace {

// A key the catalogue lacks gives an empty text, not an error.
QString text(const L10nBase& l10n, const char* key, const QVariantList& args = {}) {
  return l10n.message(QString::fromLatin1(key), args).value_or(QString());
}

bool missedIncomingCall(const CallRecord& c) {
  // A call the other side gave up before it was answered counts as missed too.
  return !c.outgoing && (c.outcome == CallOutcome::missed || c.outcome == CallOutcome::canceled);
}

}  // namespace

QString notificationBody(const L10nBase& l10n, const ChatMessage& m) {
  // The order sets the precedence: a call's line, then the message's own text, then the update
  // hint, and the attachment last. A photo with a caption shows the caption.
  if (m.call) return l10n.message(calls::callLineTitleKey(*m.call), {}).value_or(QString());
  const QString t = m.text.trimmed();
  if (!t.isEmpty()) return t;
  if (m.needsUpdate) return text(l10n, "messageNeedsUpdate");
  if (!m.attachment) return text(l10n, "notificationNewMessage");
  switch (m.attachment->kind) {
    case AttachmentKind::Image:
      return text(l10n, "kindPhoto");
    case AttachmentKind::Video:
      return text(l10n, "kindVideo");
    case AttachmentKind::Voice:
      // This text takes an argument; it is left empty here, and the trim removes the blank that
      // may remain.
      return text(l10n, "kindVoice", {QString()}).trimmed();
    case AttachmentKind::File: {
      const QString name = m.attachment->fileName.value_or(QString());
      return name.isEmpty() ? text(l10n, "kindFile") : name;
    }
  }
  return text(l10n, "notificationNewMessage");
}

std::optional<QString> chatPeerOfPath(const QString& path) {
  const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
  // "/chats/g%3A1" gives "g:1", while "/chats" and "/chats/a/b" are no chat.
  if (parts.size() != 2 || parts[0] != QLatin1String("chats")) return std::nullopt;
  const QString id = QUrl::fromPercentEncoding(parts[1].toUtf8());
  // Screens of the app that share the path's shape.
  if (id == QLatin1String("new") || id == QLatin1String("archive") || id == QLatin1String("contacts")) {
    return std::nullopt;
  }
  return id;
}

bool notificationPermissionAsked(const SharedPreferences& prefs) {
  // Any one of the three questions counts, so a person asked under another key is not asked again.
  for (const char* key : {"notification_permission_asked", "push_permission_asked", "background_permission_asked"}) {
    if (prefs.getBool(QString::fromLatin1(key)).value_or(false)) return true;
  }
  return false;
}

QString notificationRoute(const QString& chatId) {
  if (chatId == QLatin1String(kUpdateNotificationChat) || chatId == QLatin1String(kLoginNotificationChat)) {
    return QStringLiteral("/chats");
  }
  // Encoding keeps the id in one path segment: "a/b" becomes "/chats/a%2Fb", which
  // chatPeerOfPath() can still split in two.
  return QStringLiteral("/chats/") + QString::fromUtf8(QUrl::toPercentEncoding(chatId));
}

PhoneNotifyOutcome phoneNotificationFor(const ChatMessage& m, const PhoneNotifyContext& c, const L10nBase& l10n) {
  PhoneNotifyOutcome out;
  // These return before the mute test, so in a muted chat they do not count as muted messages.
  if (m.outgoing || m.notice || m.groupEvent || isMeetingServiceMessage(m)) return out;
  if (m.call && !missedIncomingCall(*m.call)) return out;
  if (c.summary && c.summary->muted) {
    out.kind = PhoneNotifyOutcome::Kind::muted;
    return out;
  }
  const bool blocksShots = c.summary && c.summary->blockScreenshots;
  const bool secret = m.viewOnce.has_value() || m.expiresInS >= 1 || blocksShots;
  const bool textAllowed = c.preview && !c.appLockHidesText;
  const QString newMessage = text(l10n, "notificationNewMessage");
  LocalNotification& n = out.notification;
  // The title depends on the preview setting alone. With preview and app lock both on, it names
  // the chat while the text stays the general line.
  n.title = c.preview ? c.peerTitle : QStringLiteral("Orlind");
  n.text = textAllowed && !secret ? notificationBody(l10n, m) : newMessage;
  n.tag = m.chatId;
  if (c.foreground) {
    // A banner would repeat what the open chat already shows.
    const bool onScreen = c.shownChat && *c.shownChat == m.chatId;
    out.kind = c.bannersSupported && !c.locked && !onScreen ? PhoneNotifyOutcome::Kind::banner
                                                            : PhoneNotifyOutcome::Kind::none;
    return out;
  }
  if (!c.backgroundAvailable) {
    out.kind = PhoneNotifyOutcome::Kind::unsupported;
    return out;
  }
  out.kind = PhoneNotifyOutcome::Kind::post;
  // The fields from here on are filled only for a posted notification; a banner has just title,
  // text and tag.
  n.time = m.sentAt;
  n.channel = text(l10n, "notificationChannelMessages");
  n.messageId = m.id;
  n.publicText = newMessage;
  ConversationStyle style;
  // Without a summary the id decides: "g:1" is a group.
  style.isGroup = c.summary ? c.summary->group : m.chatId.startsWith(QLatin1String("g:"));
  if (textAllowed) style.senderName = m.senderName;
  style.showPreview = textAllowed && !secret;
  // Replying stays possible with the preview off, but not under the app lock or for a secret
  // message.
  style.canReply = !c.appLockHidesText && !secret && m.chatId != QLatin1String(kUpdateNotificationChat);
  if (textAllowed && !secret) style.picture = c.picture;
  style.youLabel = text(l10n, "you");
  style.replyLabel = text(l10n, "actionReply");
  style.markReadLabel = text(l10n, "notificationMarkRead");
  n.conversation = style;
  return out;
}

bool NotifyLog::take(const QString& word, const QDateTime& now, bool foreground) {
  if (foreground) return false;
  const auto it = _last.find(word);
  // A refused word does not move the stored time: taken at 0 s, it is refused at 100 s and taken
  // again at 130 s.
  if (it != _last.end() && it->second.msecsTo(now) < 120'000) return false;
  _last[word] = now;
  return true;
}

}  // namespace orlind::app
