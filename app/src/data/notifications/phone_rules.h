#pragma once

// Where the app posts message notifications itself (and shows in-app banners
// while in front): when a message is notified, and what it says.

#include <QDateTime>
#include <QString>
#include <map>
#include <optional>

#include "shell/message_notifier.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class L10nBase;
class SharedPreferences;

// The special chats of notifications that open the chat list.
inline constexpr const char* kLoginNotificationChat = "_orlind_login";
inline constexpr const char* kUpdateNotificationChat = "_orlind_update";

// The one-line text of a message's notification.
QString notificationBody(const L10nBase& l10n, const ChatMessage& m);
// The chat a router path shows: "/chats/<encoded id>", none for the fixed
// names and every other path.
std::optional<QString> chatPeerOfPath(const QString& path);
// Whether notification permission was asked before, by any of its three keys.
bool notificationPermissionAsked(const SharedPreferences& prefs);
// The route that opens a notification's chat.
QString notificationRoute(const QString& chatId);

struct PhoneNotifyContext {
  bool preview = true;          // the setting
  bool appLockHidesText = false;  // the lock is on
  bool locked = false;          // the lock screen is shown now
  const ChatSummary* summary = nullptr;
  QString peerTitle;
  bool foreground = false;
  bool bannersSupported = false;
  std::optional<QString> shownChat;  // the chat on screen
  bool backgroundAvailable = false;
  std::optional<QByteArray> picture;  // the chat's picture for the system
};

struct PhoneNotifyOutcome {
  // skip: never notified; muted: the chat is muted; banner: shown in the app;
  // none: in front with nothing to show; unsupported: nowhere to post.
  enum class Kind { skip, muted, banner, none, unsupported, post };
  Kind kind = Kind::skip;
  LocalNotification notification;  // banner: title, text and tag; post: all of it
};

PhoneNotifyOutcome phoneNotificationFor(const ChatMessage& m, const PhoneNotifyContext& c, const L10nBase& l10n);

// Log words of notifications while the app is not in front, each at most once
// per 120 s.
class NotifyLog {
 public:
  // True when the word is to be logged now (and remembers the moment).
  bool take(const QString& word, const QDateTime& now, bool foreground);

 private:
  std::map<QString, QDateTime> _last;
};

}  // namespace orlind::app
