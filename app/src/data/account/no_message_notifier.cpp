#include "data/account/no_message_notifier.h"

#include "data/account/secure_storage.h"

namespace orlind::app {

void NoMessageNotifier::complete(std::function<void()> done) {
  if (done) later(this, std::move(done));
}

void NoMessageNotifier::show(const LocalNotification&, std::function<void()> done) {
  complete(std::move(done));
}

void NoMessageNotifier::remove(const LocalNotification&, std::function<void()> done) {
  complete(std::move(done));
}

void NoMessageNotifier::forgetChat(const QString&, std::function<void()> done) {
  complete(std::move(done));
}

void NoMessageNotifier::update(const QString&, const QString&, const QString&,
                               std::function<void()> done) {
  complete(std::move(done));
}

void NoMessageNotifier::cancel(const QString&, std::function<void()> done) { complete(std::move(done)); }

void NoMessageNotifier::clearAll(std::function<void()> done) { complete(std::move(done)); }

void NoMessageNotifier::requestPermission(std::function<void(bool)> done) {
  if (done) later(this, [done = std::move(done)] { done(false); });
}

const Provider<MessageNotifier> messageNotifierProvider{
    "messageNotifierProvider", [](ProviderScope&) -> std::unique_ptr<MessageNotifier> {
      return std::make_unique<NoMessageNotifier>();
    }};

}  // namespace orlind::app
