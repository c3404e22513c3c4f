#pragma once

// The session and ports of a holder a test built itself, as the app's scope hands them to the
// holders and screens under test.

#include "shell/state/provider.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"

namespace orlind::testing {

class SessionScope {
 public:
  explicit SessionScope(app::MessagingRepositoryHolder& holder) {
    scope.lend(app::messagingRepositoryProvider, holder);
  }
  app::MessagingSession& session() { return scope.read(app::messagingSessionProvider); }
  template <class Port>
  app::SessionPort<Port>& port(const app::Provider<app::SessionPort<Port>>& p) {
    return scope.read(p);
  }

  app::ProviderScope scope;
};

}  // namespace orlind::testing
