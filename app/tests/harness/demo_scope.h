#pragma once

// A scope whose messaging, while no account is signed in, is the in-memory demo: what the
// program's assembly gives its own scope.

#include "shell/state/provider.h"
#include "demo/demo_messaging.h"

namespace orlind::testing {

class DemoScope : public app::ProviderScope {
 public:
  DemoScope() { app::installDemoMessaging(*this); }
};

}  // namespace orlind::testing
