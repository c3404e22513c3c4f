#pragma once

// The demo peer the trust screens are tested with: Dana, with a chat, and the
// one way the demo breaks a verification (a mark, then a new device of hers).

#include "chats/chat_test_support.h"
#include "demo/fake_messaging_repository.h"

namespace orlind::app::testing {

inline const QString kDana = FakeMessagingRepository::kDemoUserId;

inline void introduceDana(FakeMessagingRepository& repo) {
  repo.receive(kDana, "hello");
  repo.setPeerName(kDana, QString("Dana"));
  drain();
}

inline void breakDanasTrust(FakeMessagingRepository& repo) {
  repo.markVerified(kDana, repo.demoDigest(kDana), [](MessagingResult<bool>) {});
  drain();
  repo.addPeerDevice(kDana);
  drain();
}

}  // namespace orlind::app::testing
