#include "data/notifications/desktop_rules.h"

#include "shell/desktop_notifications.h"
#include "data/meetings/meeting_post.h"

namespace orlind::app {

std::optional<DesktopPost> desktopNotificationFor(const ChatMessage& m, const DesktopNotifyContext& c) {
  // Meeting data rides on hidden file messages: the chat never shows them, so nothing is told.
  if (m.outgoing || m.notice || m.groupEvent || isMeetingServiceMessage(m)) return std::nullopt;
  if (m.call) {
    const bool missed = m.call->outcome == CallOutcome::missed || m.call->outcome == CallOutcome::canceled;
    if (m.call->outgoing || !missed) return std::nullopt;
  }
  if (!c.desktopNotifications || c.windowFocused || c.chatMuted) return std::nullopt;
  DesktopPost p;
  p.title = c.preview ? c.peerTitle : QStringLiteral("Orlind");
  if (m.call) {
    p.body = c.callLine;  // a missed call is told whatever the preview setting
  } else if (!c.preview) {
    p.body = c.newMessage;
  } else {
    const bool secret = m.viewOnce.has_value() || m.expiresInS >= 1 || c.chatBlocksScreenshots;
    p.body = (secret || c.appLockOn) ? c.newMessage : m.text;
  }
  p.route = chatRoute(m.chatId);
  return p;
}

}  // namespace orlind::app
