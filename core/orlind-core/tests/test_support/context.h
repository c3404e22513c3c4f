#pragma once
// The shared context for a test or benchmark that drives the messenger's parts without a
// handle: the store, configuration and clock, and an event sink with no listener yet. What a
// handle would give the parts besides (its media, expiry or history state) a test makes and
// gives them itself. Header-only: only programs that link the messenger include it.
#include <memory>
#include <utility>

#include "messenger/base/config.h"
#include "messenger/base/shared.h"
#include "messenger/base/timings.h"
#include "store/store.h"
#include "util/clock.h"

namespace orlind::test_support {

struct ContextOptions {
  // The system clock when null; must outlive the context.
  const util::Clock* clock = nullptr;
  messenger::Timings timings = {};
  bool bot = false;
  std::shared_ptr<net::ServerDirectory> servers = nullptr;
};

inline std::unique_ptr<messenger::Shared> context(messenger::MessengerConfig config,
                                                  store::Store store, ContextOptions options = {}) {
  return std::make_unique<messenger::Shared>(std::move(config), std::move(store), options.timings,
                                             options.clock, options.bot,
                                             std::move(options.servers));
}

}  // namespace orlind::test_support
