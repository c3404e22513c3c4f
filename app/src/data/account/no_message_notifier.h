#pragma once

// The message notifier of this build: every operation completes at once and
// nothing is shown, removed or reported; no tap ever arrives and the app was
// never launched from a notification.

#include "shell/message_notifier.h"

namespace orlind::app {

class NoMessageNotifier final : public MessageNotifier {
  Q_OBJECT
 public:
  using MessageNotifier::MessageNotifier;
  void show(const LocalNotification& n, std::function<void()> done = {}) override;
  void remove(const LocalNotification& n, std::function<void()> done = {}) override;
  void forgetChat(const QString& chatId, std::function<void()> done = {}) override;
  void update(const QString& chatId, const QString& messageId, const QString& text,
              std::function<void()> done = {}) override;
  void cancel(const QString& chatId, std::function<void()> done = {}) override;
  void clearAll(std::function<void()> done = {}) override;
  // Nothing is ever posted through this notifier, so no permission is granted.
  void requestPermission(std::function<void(bool)> done) override;
  std::optional<QString> launchPeer() const override { return std::nullopt; }

 private:
  void complete(std::function<void()> done);
};

}  // namespace orlind::app
