#pragma once

// When an incoming message becomes a desktop notification, and what it says.

#include <QString>
#include <optional>

#include "data/messaging/message_models.h"

namespace orlind::app {

struct DesktopNotifyContext {
  bool desktopNotifications = true;  // the setting
  bool windowFocused = false;
  bool preview = true;               // the setting: show names and texts
  bool appLockOn = false;
  bool chatMuted = false;
  bool chatBlocksScreenshots = false;
  QString peerTitle;                 // the chat's display title
  QString callLine;                  // the call's one-line text, for call records
  QString newMessage;                // the catalogue's "New message"
};

struct DesktopPost {
  QString title;
  QString body;
  QString route;  // where a click goes
  bool operator==(const DesktopPost&) const = default;
};

// Nullopt when nothing is posted for `m`.
std::optional<DesktopPost> desktopNotificationFor(const ChatMessage& m, const DesktopNotifyContext& c);

}  // namespace orlind::app
