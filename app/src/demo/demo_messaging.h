#pragma once

// The demo as the messaging session of a scope: what the program's assembly and the tests
// use to choose it, since nothing below them may name the demo's classes.

#include <memory>

#include "shell/state/provider.h"
#include "data/messaging/messaging_providers.h"

namespace orlind::app {

// The demo serves `scope` while no account is signed in. Called before the first read of the
// messaging holder.
void installDemoMessaging(ProviderScope& scope);
// A holder that always serves the demo (screens tested signed in, without a core).
std::unique_ptr<MessagingRepositoryHolder> demoMessagingRepositoryHolder(ProviderScope& s);

}  // namespace orlind::app
