#pragma once

// A notification's reply and mark-as-read buttons, run while the app may be
// in the background; the count of running actions keeps the background link
// held until they end.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orlind::app {

class MessageNotifier;
class ChatListPort;
class MessagesPort;
class MessagingEvents;
class SimulationClock;

struct NotificationAction {
  QString kind;  // "reply", "read" or another
  QString chatId;
  QString text;
};

inline constexpr int kReplyDeliveryWaitMs = 45'000;

// Actions running now, across the process.
int notificationActionsRunning();

// Whether the background link must stay up: an action is running, background
// mode is on, or a call of the app or of the secretary is live.
bool backgroundLinkHeld(std::optional<bool> backgroundModeOn, bool appCallActive, bool secretaryCallLive);

// Runs one action; `done` gets whether it was carried out (a reply: whether it
// was delivered within 45 s). The chat's notifications are cancelled at the end
// whatever the result; a failure writes "notifications: <kind> failed (...)".
// A reply's delivery is read from `events`, the session `chats` and `messages` belong to.
void runNotificationAction(ChatListPort& chats, MessagesPort& messages, MessagingEvents& events,
                           MessageNotifier& notifier,
                           std::shared_ptr<SimulationClock> clock, NotificationAction action,
                           std::function<void(bool)> done, std::function<void(const QString&)> log);

}  // namespace orlind::app
