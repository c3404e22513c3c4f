// The app's runtime shutting down: nothing is delivered afterwards, every
// message is released exactly once, and the core's callback runs once.

#include <gtest/gtest.h>

#include <atomic>

#include "bridge/runtime/binding.h"
#include "bridge/runtime/ports.h"
#include "bridge_test_support.h"

namespace orlind::app::bridge::runtime {
namespace {

std::atomic<int> g_coreShutdowns{0};

struct Peer {
  std::atomic<int>* released;
};

bool post(std::int64_t port, std::atomic<int>& released) {
  static const std::uint8_t byte = 0;
  OrlindAppByteMessage m{&byte, 1, new Peer{&released}, [](void* p) {
                           auto* q = static_cast<Peer*>(p);
                           q->released->fetch_add(1);
                           delete q;
                         }};
  return postFromCore(port, &m);
}

TEST(Shutdown, DropsQueuedAndLaterMessagesAndCallsTheCoreOnce) {
  installShutdown([] { g_coreShutdowns.fetch_add(1); });
  int received = 0;
  auto queued = openPort([&](QByteArrayView) { ++received; }, false);
  auto paused = openPort([&](QByteArrayView) { ++received; }, false);
  paused->pause();
  std::atomic<int> released{0};
  post(paused->number(), released);
  QCoreApplication::processEvents();  // kept by the paused port
  post(queued->number(), released);   // still in the event queue

  shutdownRuntime();
  shutdownRuntime();
  EXPECT_EQ(g_coreShutdowns, 1);
  EXPECT_EQ(released, 1);  // the kept one
  QCoreApplication::processEvents();
  EXPECT_EQ(released, 2);

  EXPECT_TRUE(post(queued->number(), released));  // taken and released at once
  EXPECT_EQ(released, 3);
  auto late = openPort([&](QByteArrayView) { ++received; }, true);
  EXPECT_TRUE(post(late->number(), released));
  EXPECT_EQ(released, 4);
  paused->resume();
  QCoreApplication::processEvents();
  EXPECT_EQ(received, 0);
}

}  // namespace
}  // namespace orlind::app::bridge::runtime
