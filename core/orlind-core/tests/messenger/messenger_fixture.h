#pragma once
// A messenger handle started over fresh shared state with the fake parts: every dial fails,
// so the engine takes commands and waits on its channel without a service. A hold keeps its
// engine busy, and the messenger's clock moves on until an asker is answered.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "messenger/engine_fakes.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "util/clock.h"

namespace orlind::messenger::test {

class MessengerTest : public EngineTest {
 protected:
  std::unique_ptr<Messenger> start(Timings timings = {}) {
    auto record = handle_record(timings);
    EngineParts parts;
    parts.dialer = dialer;
    auto m = MessengerParts::start(std::move(record), account::DeviceCrypto::create(kUser, kDevice),
                                   parts);
    EXPECT_TRUE(m.has_value());
    return std::move(*m);
  }
};

// Holds the engine in a job, as a long dial or request would hold it, until `release` or
// the end of the scope (so that close can join the engine on every way out).
class EngineHold {
 public:
  explicit EngineHold(Messenger& m) : gate_(std::make_shared<Gate>()) {
    held_ = m.post(commands::RunJob{[gate = gate_](Engine&) {
      std::unique_lock lock(gate->mutex);
      gate->cv.wait(lock, [&] { return gate->release; });
    }});
  }
  ~EngineHold() { release(); }
  EngineHold(const EngineHold&) = delete;
  EngineHold& operator=(const EngineHold&) = delete;

  // Whether the engine took the holding job.
  bool held() const { return held_; }
  void release() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->release = true;
    }
    gate_->cv.notify_all();
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
  };
  std::shared_ptr<Gate> gate_;
  bool held_ = false;
};

// Moves the messenger's clock a second at a time until `done`, waiting a moment for the
// asker between steps; answers how far it moved.
inline std::chrono::milliseconds advance_until(util::ManualClock& clock, std::mutex& mutex,
                                               std::condition_variable& cv, const bool& done) {
  std::chrono::milliseconds moved{0};
  std::unique_lock lock(mutex);
  for (int i = 0; i < 3000 && !done; ++i) {
    clock.advance(std::chrono::seconds(1));
    moved += std::chrono::seconds(1);
    cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; });
  }
  return moved;
}

}  // namespace orlind::messenger::test
