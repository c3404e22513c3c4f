#pragma once

// The push channel this desktop does not have, for tests: available, no token, and it
// wakes the app for a forwarded call when told to.

#include "services/push_service.h"

namespace orlind::app::secretary {

class WakingPush final : public PushService {
 public:
  void isAvailable(std::function<void(bool)> done) override { done(true); }
  void token(std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
  void requestPermission(std::function<void(bool)> done) override { done(true); }
  void wake(const QString& callId) {
    PushWake w;
    w.pstnCallId = callId;
    emit woke(w);
  }
};

}  // namespace orlind::app::secretary
