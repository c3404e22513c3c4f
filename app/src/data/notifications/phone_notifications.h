#pragma once

// The app-wide holders of message notifications where the app posts them
// itself: the pipeline from messaging events to notifications or in-app
// banners, the permission prompt after the first sent message, and the clean-up
// at sign-out. On this desktop the pipeline stays idle: there are no banners
// and no background platform, so it stops before it subscribes to anything.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

#include "shell/state/provider.h"
#include "data/messaging/chat_state.h"
#include "data/notifications/phone_rules.h"

namespace orlind::app {

class AccountNotifier;
class AccountSecurityNotifier;
class AppLockController;
class BackgroundPlatform;
class InAppBannerNotifier;
class L10n;
class MessageNotifier;
class SettingsNotifier;
class ChatListPort;
class SimulationClock;

class PhoneNotificationsHolder : public SessionWatcher {
  Q_OBJECT
 public:
  struct Parts {
    MessagingSession& session;
    // The ports a notification's actions (reply, mark read, delete) work over.
    SessionPort<ChatListPort>& chatList;
    SessionPort<MessagesPort>& messages;
    ChatListNotifier& chats;
    MessageNotifier& notifier;
    InAppBannerNotifier& banners;
    SettingsNotifier& settings;
    AppLockController& lock;
    BackgroundPlatform& background;
    std::function<bool()> signedIn;
    std::function<bool()> bannersSupported;
    std::function<bool()> foreground;
    std::function<QString()> currentPath;
    std::function<void(const QString& route)> go;
    std::function<void(const QString& word)> notifyLog;  // a connection-log "notify" event
    std::function<QDateTime()> now;
    std::function<QString()> languageCode;  // of the settings, for the background catalogue
    // Pending sign-in requests of the account; none: not watched.
    AccountSecurityNotifier* security = nullptr;
    // For the actions of a channel notifier: the wait of a reply, and the start-up log.
    std::shared_ptr<SimulationClock> clock;
    std::function<void(const QString&)> startupLog;
    // The push safety-net hook: 4 s after the connection comes up and at every
    // incoming message. It does nothing on this build.
    std::function<void()> safetyNet;
  };
  explicit PhoneNotificationsHolder(Parts parts, QObject* parent = nullptr);
  ~PhoneNotificationsHolder() override;

  // Whether the pipeline runs: someone is signed in and there is somewhere to
  // announce messages (banners or the background platform).
  bool active() const { return _active; }
  // Opens a notification's chat.
  void open(const QString& chatId);
  // Sets the pipeline up again (the account changed).
  void refresh() { start(); }

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  PhoneNotifyContext contextFor(const ChatMessage& m) const;
  std::shared_ptr<const L10n> catalogue() const;
  void post(const ChatMessage& m);
  void log(const char* word);
  // Each approvable sign-in request is considered once per run.
  void onSecurity();
  void cancelSafetyNet();
  Parts _p;
  bool _active = false;
  QMetaObject::Connection _taps;
  QMetaObject::Connection _security;
  QMetaObject::Connection _actions;
  std::optional<quint64> _safetyNetTimer;
  QSet<QString> _loginKeys;
  NotifyLog _notifyLog;
};

// Notes that notification permission was asked ("notification_permission_asked"), then asks
// through the notifier, or through `askPush` while the notifier is the do-nothing one;
// `answer` hears whether it was granted.
void requestNotificationPermission(SharedPreferences& prefs, MessageNotifier& notifier,
                                   const std::function<void(std::function<void(bool)>)>& askPush,
                                   std::function<void(bool)> answer);

// Asks once for notification permission, at the first message the person sends.
class NotificationPermissionPrompt : public SessionWatcher {
  Q_OBJECT
 public:
  struct Parts {
    MessagingSession& session;
    std::shared_ptr<SharedPreferences> prefs;
    MessageNotifier& notifier;
    std::function<bool()> signedIn;
    // The push service's own ask, used while the notifier is the do-nothing one.
    std::function<void(std::function<void(bool)>)> askPush;
  };
  explicit NotificationPermissionPrompt(Parts parts, QObject* parent = nullptr);
  bool armed() const { return _armed; }
  void refresh() { start(); }

 signals:
  void granted();

 protected:
  void build() override;
  void onEvent(const MessagingEvent& e) override;

 private:
  Parts _p;
  bool _armed = false;
};

// Clears every notification when the account goes or another takes its place.
class NotificationsSignOut : public QObject {
  Q_OBJECT
 public:
  NotificationsSignOut(AccountNotifier& account, MessageNotifier& notifier, QObject* parent = nullptr);

 private:
  void changed();
  AccountNotifier& _account;
  MessageNotifier& _notifier;
  QString _user;
};

// Share targets of the platform; there are none on this build.
class ShareTargets : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
};

// Deletes a chat, then has the notifier forget it; `done` gets the deletion's result.
void deleteChatAndForget(ChatListPort& chats, MessageNotifier& notifier, const QString& chatId,
                         std::function<void(bool)> done = {});

extern const Provider<PhoneNotificationsHolder> phoneNotificationsProvider;
extern const Provider<NotificationsSignOut> notificationsSignOutProvider;
extern const Provider<ShareTargets> shareTargetsProvider;

}  // namespace orlind::app
