#pragma once

// The push channel this desktop does not have, for tests: available, with the token it is
// given (none by default), and it wakes the app for a forwarded call when told to.

#include "pushes/push_service.h"

namespace orlind::app::secretary {

class WakingPush final : public PushService {
 public:
  explicit WakingPush(std::optional<QString> token = std::nullopt) : _token(std::move(token)) {}
  void isAvailable(std::function<void(bool)> done) override { done(true); }
  void token(std::function<void(std::optional<QString>)> done) override { done(_token); }
  void requestPermission(std::function<void(bool)> done) override { done(true); }
  void wake(const QString& callId) {
    PushWake w;
    w.pstnCallId = callId;
    emit woke(w);
  }

 private:
  std::optional<QString> _token;
};

}  // namespace orlind::app::secretary
