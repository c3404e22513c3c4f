// Opening and closing the messenger handle.
#include "messenger/facade/messenger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "messenger/base/folders.h"
#include "messenger/engine_fakes.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/peer_safety.h"
#include "messenger/messenger_fixture.h"
#include "net/strategy/way.h"
#include "test_support/threads.h"
#include "util/thread.h"

namespace orlind::messenger::test {
namespace {

namespace fs = std::filesystem;
using test_support::thread_count;
using test_support::thread_count_settled_at;

// Waits (bounded) for the first event of type E that a messenger emits.
template <class E>
class EventLatch {
 public:
  explicit EventLatch(Shared& shared) {
    shared.listen([this](Event e) {
      if (!std::holds_alternative<E>(e)) return;
      std::lock_guard lock(mutex_);
      seen_ = true;
      cv_.notify_all();
    });
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return seen_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool seen_ = false;
};

// Hands out one scripted session, as if it had opened at a looked-up address.
class AdoptingDialer final : public Dialer {
 public:
  explicit AdoptingDialer(std::unique_ptr<Link> link) : link_(std::move(link)) {}
  std::expected<Dialed, net::TransportError> dial(const DialRequest& request) override {
    if (!link_) return std::unexpected(net::TransportError::connect_failed("no more links"));
    Dialed d;
    d.link = std::move(link_);
    d.base = *net::PathSpec::from_url(request.url);
    d.way = Way{std::nullopt, WayKind::doh, *orlind::net::IpAddress::parse("192.0.2.44")};
    d.worked = net::strategy::apply(d.base, d.way);
    return d;
  }

 private:
  std::unique_ptr<Link> link_;
};

TEST_F(MessengerTest, CloseTwiceIsHarmless) {
  auto m = start();
  EXPECT_FALSE(m->closed());
  m->close();
  EXPECT_TRUE(m->closed());
  EXPECT_TRUE(MessengerParts::shared(*m)->stop.load());
  m->close();
  EXPECT_FALSE(m->post(commands::Wake{}));
  auto turn = m->turn_credentials();
  ASSERT_FALSE(turn.has_value());
  EXPECT_EQ(turn.error().text(), "messenger is closed");
}

TEST_F(MessengerTest, CloseWithAStuckWorkerReturns) {
  Timings timings;
  timings.close_worker_wait = std::chrono::milliseconds(50);
  auto m = start(timings);
  // Owned by the worker too: it may outlive this test's frame.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> finished{false};
  };
  auto gate = std::make_shared<Gate>();
  ASSERT_TRUE(m->add_worker("stuck", [gate] {
                 std::unique_lock lock(gate->mutex);
                 gate->cv.wait(lock, [&] { return gate->release; });
                 gate->finished = true;
               }).has_value());
  ASSERT_TRUE(m->add_worker("quick", [] {}).has_value());
  m->close();  // returns although the worker still waits
  EXPECT_FALSE(gate->finished.load());
  {
    std::lock_guard lock(gate->mutex);
    gate->release = true;
  }
  gate->cv.notify_all();
}

TEST_F(MessengerTest, TwoMessengersKeepTheirOwnDiallingState) {
  const std::size_t threads_before = thread_count();
  TempDir other_dir;
  auto state_in = [](const fs::path& dir, const char* url) {
    auto store = store::Store::open(dir / "s.db", store_key());
    EXPECT_TRUE(store.has_value());
    MessengerConfig config;
    config.data_dir = dir;
    config.server_url = url;
    config.user_id = kUser;
    config.device_id = kDevice;
    config.device_token = "token";
    auto record = MessengerParts::make_record(std::move(config), std::move(*store));
    EXPECT_TRUE(record.has_value());
    return std::move(*record);
  };
  // The first account connects over a looked-up address, so its dialling pins
  // that path and starts the background check for the plain name; the second
  // never connects.
  auto first_state = state_in(dir.path(), "ws://chat.example:1/v1/ws");
  auto second_state = state_in(other_dir.path(), "ws://chat.example:1/v1/ws");
  util::ManualClock link_clock;
  ScriptedService answers{kUser, kDevice};
  EventLatch<events::ConnectionChanged> connected(*first_state.shared);
  EngineParts first_parts;
  first_parts.dialer =
      std::make_shared<AdoptingDialer>(std::make_unique<FakeLink>(link_clock, std::ref(answers)));
  EngineParts second_parts;
  second_parts.dialer = dialer;
  auto first = MessengerParts::start(first_state, account::DeviceCrypto::create(kUser, kDevice),
                                std::move(first_parts));
  auto second = MessengerParts::start(second_state, account::DeviceCrypto::create(kUser, kDevice),
                                 std::move(second_parts));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(connected.wait());

  auto& mine = first_state.shared->dial_state();
  auto& theirs = second_state.shared->dial_state();
  EXPECT_TRUE(mine.chosen().find(false, "chat.example", 1).has_value());
  EXPECT_FALSE(theirs.chosen().find(false, "chat.example", 1).has_value());
  EXPECT_EQ(mine.generation(), 1u);
  EXPECT_EQ(theirs.generation(), 0u);
  EXPECT_NE(mine.limiter(), theirs.limiter());
  EXPECT_EQ(mine.background().size(), 1u);  // the return check, waiting its first minute
  EXPECT_EQ(theirs.background().size(), 0u);

  // Closing one leaves the other's state alone; closing both ends every thread.
  (*first)->close();
  EXPECT_TRUE(mine.background().stopped());
  EXPECT_FALSE(theirs.background().stopped());
  (*second)->close();
  EXPECT_EQ(thread_count_settled_at(threads_before), threads_before);
}

TEST_F(MessengerTest, CloseDuringTheMediaSweepEndsItAndEveryThread) {
  const std::size_t threads_before = thread_count();
  MessengerConfig config;
  config.data_dir = dir.path() / "profile";
  config.server_url = "ws://127.0.0.1:1/v1/ws";
  config.user_id = kUser;
  config.device_id = kDevice;
  config.device_token = "token";
  config.store_key = crypto::SecretBytes(store_key());
  // Enough stale folders that the sweep is still at work when close comes.
  const fs::path media = media_path(config);
  fs::create_directories(media);
  for (int i = 0; i < 3000; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "0190a0b0-0000-7000-8000-%012d", i);
    fs::create_directories(media / name);
  }
  OpenOptions options;
  options.timings.media_sweep_grace = std::chrono::milliseconds(0);
  EngineParts parts;
  parts.dialer = dialer;
  auto m = MessengerParts::open(config, std::move(options), std::move(parts));
  ASSERT_TRUE(m.has_value()) << m.error().text();
  (*m)->close();
  EXPECT_EQ(thread_count_settled_at(threads_before), threads_before);
  // Nothing but this handle holds the shared state, and with it the store.
  EXPECT_EQ(MessengerParts::shared(**m).use_count(), 1);
}

TEST_F(MessengerTest, TurnRequestWhileOfflineIsRefusedAtOnce) {
  auto m = start();
  auto turn = m->turn_credentials();
  ASSERT_FALSE(turn.has_value());
  EXPECT_EQ(turn.error().text(), "network error: not connected");
  m->close();
}

TEST_F(MessengerTest, ATurnRequestTheEngineNeverTakesUpEndsAtItsLimit) {
  auto m = start();
  // The engine is held in a job, as a long dial or another request would hold it.
  EngineHold hold(*m);
  ASSERT_TRUE(hold.held());
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::expected<TurnCredentials, MessengerError> turn = TurnCredentials{};
  auto asker = util::spawn("turn-asker", [&] {
    auto got = m->turn_credentials();
    std::lock_guard lock(mutex);
    turn = std::move(got);
    done = true;
    cv.notify_all();
  });
  ASSERT_TRUE(asker.has_value());
  const auto moved = advance_until(clock, mutex, cv, done);
  ASSERT_TRUE(asker->join().has_value());
  ASSERT_FALSE(turn.has_value());
  EXPECT_EQ(turn.error().text(), "network error: no answer to the TURN request");
  // The request time-out and the 5 seconds after it, on the messenger's clock.
  EXPECT_GE(moved, std::chrono::milliseconds(25000));
}

TEST_F(MessengerTest, AStalledTurnRequestEndsWithTheEnginesAnswerBeforeTheLimit) {
  auto record = handle_record();
  auto state = record.shared;
  EventLatch<events::ConnectionChanged> connected(*state);
  // The service answers everything but the relay request.
  dialer->links.push_back(
      std::make_unique<FakeLink>(clock, [this](const v1::ClientFrame& f, FakeLink& link) {
        if (!f.has_turn_request()) service(f, link);
      }));
  EngineParts parts;
  parts.dialer = dialer;
  auto m = MessengerParts::start(record, account::DeviceCrypto::create(kUser, kDevice), parts);
  ASSERT_TRUE(m.has_value());
  ASSERT_TRUE(connected.wait());
  // The link's idle polls move the clock, so the engine's request time-out passes at once;
  // its answer comes before the asker's own limit, which nothing else moves past.
  auto turn = (*m)->turn_credentials();
  ASSERT_FALSE(turn.has_value());
  EXPECT_EQ(turn.error().text(), "network error: connection lost");
  (*m)->close();
}

// A device-list request that a stopping engine leaves in its queue is never answered: the
// asker learns at once that the messenger is closed, not that the network failed.
TEST_F(MessengerTest, ADeviceListRequestLeftBehindByAStoppingEngineEndsClosed) {
  auto record = handle_record();
  EventLatch<events::ConnectionChanged> connected(*record.shared);
  auto link = std::make_unique<FakeLink>(
      clock, [this](const v1::ClientFrame& f, FakeLink& l) { service(f, l); });
  link->wakeable = true;
  const auto woken = link->woken;
  dialer->links.push_back(std::move(link));
  EngineParts parts;
  parts.dialer = dialer;
  auto m = MessengerParts::start(record, account::DeviceCrypto::create(kUser, kDevice), parts);
  ASSERT_TRUE(m.has_value());
  ASSERT_TRUE(connected.wait());

  // The engine is held in a job; the stop goes in behind it, the request behind the stop.
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false, release = false;
  ASSERT_TRUE((*m)->post(commands::RunJob{[&](Engine&) {
    std::unique_lock lock(mutex);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  }}));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return started; }));
  }
  ASSERT_TRUE((*m)->post(commands::Stop{}));
  woken->store(false);
  std::expected<void, MessengerError> got;
  auto asker = util::spawn("devices-asker", [&] { got = fetch_devices(**m, "@bob"); });
  ASSERT_TRUE(asker.has_value());
  // The request is in the queue once its send has woken the link.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!woken->load() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  ASSERT_TRUE(woken->load());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(asker->join().has_value());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "messenger is closed");
  (*m)->close();
}

}  // namespace
}  // namespace orlind::messenger::test
