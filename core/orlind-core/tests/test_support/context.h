#pragma once
// The shared context for a test or benchmark that drives the messenger's parts without a
// handle: the store, configuration and clock, and an event sink with no listener yet. The
// record's remaining ports do nothing (the link class reads 0, nothing measured) unless
// `wire` sets them, as served_media does. Header-only: only programs that link the messenger
// include it.
#include <functional>
#include <memory>
#include <utility>

#include "messenger/base/config.h"
#include "messenger/base/shared.h"
#include "messenger/base/timings.h"
#include "store/store.h"
#include "test_support/quiet_ports.h"
#include "util/clock.h"

namespace orlind::test_support {

struct ContextOptions {
  // The system clock when null; must outlive the context.
  const util::Clock* clock = nullptr;
  messenger::Timings timings = {};
  bool bot = false;
  std::shared_ptr<net::ServerDirectory> servers = nullptr;
  // Sets the ports that should reach something, on top of the quiet ones.
  std::function<void(messenger::Shared::Ports&)> wire = {};
};

inline std::unique_ptr<messenger::Shared> context(messenger::MessengerConfig config,
                                                  store::Store store, ContextOptions options = {}) {
  auto ports = quiet_ports();
  if (options.wire) options.wire(ports);
  return std::make_unique<messenger::Shared>(std::move(config), std::move(store), std::move(ports),
                                             options.timings, options.clock, options.bot,
                                             std::move(options.servers));
}

}  // namespace orlind::test_support
