#pragma once

// The message notifier of phone hosts, over the host channel
// "app.orlind/notifications": the host posts and groups the notifications,
// reports taps, and keeps the reply and mark-as-read actions that arrive
// while the app is not running until the app takes them. This desktop's host
// has no such channel, so the app never creates this notifier; its calls
// fail softly and are logged wherever a host lacks the channel.

#include <QVariant>
#include <expected>
#include <functional>

#include "shell/message_notifier.h"
#include "shell/platform/platform_plugin.h"
#include "data/notifications/notification_actions.h"

namespace orlind::app {

inline constexpr const char* kNotificationsChannel = "app.orlind/notifications";

class LocalMessageNotifier final : public MessageNotifier {
  Q_OBJECT
 public:
  // A call on the channel: method and arguments.
  using ChannelCall = std::function<PluginResult(const QString& method, const QVariantMap& args)>;
  // Installs the handler of the host's calls; an error text when it cannot.
  using HandlerInstall =
      std::function<std::expected<void, QString>(std::function<void(const QString&, const QVariant&)>)>;

  LocalMessageNotifier(ChannelCall call, HandlerInstall install, std::function<void(const QString&)> log,
                       QObject* parent = nullptr);

  // The chat's notification number: FNV-1a over its UTF-16 units, kept to 31
  // bits at every step, never 0 or 1.
  static qint64 idFor(const QString& chatId);

  // Hands over the actions the host kept; each arrives as `action`.
  void takeActions();
  // Tells the host that the actions handed over are done.
  void actionsDone(bool ok);
  // A call of the host: "tap" with the chat, or "actions".
  void hostCall(const QString& method, const QVariant& argument);

  void show(const LocalNotification& n, std::function<void()> done = {}) override;
  void remove(const LocalNotification& n, std::function<void()> done = {}) override;
  void forgetChat(const QString& chatId, std::function<void()> done = {}) override;
  void update(const QString& chatId, const QString& messageId, const QString& text,
              std::function<void()> done = {}) override;
  void cancel(const QString& chatId, std::function<void()> done = {}) override;
  void clearAll(std::function<void()> done = {}) override;
  void requestPermission(std::function<void(bool)> done) override;
  std::optional<QString> launchPeer() const override { return std::nullopt; }

 signals:
  void action(const NotificationAction& a);

 private:
  bool init();
  void complete(std::function<void()> done);
  ChannelCall _call;
  HandlerInstall _install;
  std::function<void(const QString&)> _log;
  std::optional<bool> _ready;  // the first use's result, once it ran
};

}  // namespace orlind::app
