#pragma once

// Posts a desktop notification for each incoming message while the window has
// no focus, withdraws it when the message goes, and keeps the unread count.

#include <QObject>
#include <functional>

#include "shell/state/provider.h"
#include "data/messaging/chat_state.h"
#include "data/notifications/desktop_rules.h"

namespace orlind::app {

class AccountNotifier;
class AppLockController;
class DesktopNotifier;
class SettingsNotifier;
class WindowFocusNotifier;

// The title of a chat as the chat list shows it.
QString chatDisplayTitle(const ChatSummary& s);

class DesktopNotificationsHolder : public SessionWatcher {
  Q_OBJECT
 public:
  struct Parts {
    MessagingSession& session;
    ChatListNotifier& chats;
    DesktopNotifier& notifier;
    WindowFocusNotifier& focus;
    SettingsNotifier& settings;
    AppLockController& lock;
    std::function<bool()> signedIn;
    std::function<void(const QString& route)> open;
  };
  explicit DesktopNotificationsHolder(Parts parts, QObject* parent = nullptr);

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  void post(const ChatMessage& m);
  Parts _p;
};

extern const Provider<DesktopNotificationsHolder> desktopNotificationsProvider;

}  // namespace orlind::app
