#pragma once
// A messenger handle started over fresh shared state with the fake parts: every dial fails,
// so the engine takes commands and waits on its channel without a service.
#include <gtest/gtest.h>

#include <memory>

#include "engine_fakes.h"
#include "messenger/messenger.h"
#include "messenger/messenger_parts.h"

namespace orlind::messenger::test {

class MessengerTest : public EngineTest {
 protected:
  std::unique_ptr<Messenger> start(Timings timings = {}) {
    auto state = make_shared_state(timings);
    EngineParts parts;
    parts.dialer = dialer;
    auto m = MessengerParts::start(state, account::DeviceCrypto::create(kUser, kDevice), parts);
    EXPECT_TRUE(m.has_value());
    return std::move(*m);
  }
};

}  // namespace orlind::messenger::test
