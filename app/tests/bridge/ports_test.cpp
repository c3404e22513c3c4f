// Ports and the posting function without a core: messages are posted the way
// the core posts them, from threads of its own, and each one's release is counted.

#include "bridge/runtime/ports.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>

#include "bridge/runtime/binding.h"
#include "bridge_test_support.h"

namespace orlind::app::bridge::runtime {
namespace {

using bridge::testing::waitFor;

// Owns the bytes of one posted message until its release callback runs, which may be long after
// post() has returned.
struct Peer {
  QByteArray bytes;
  std::atomic<int>* released;
};

// Posts `bytes` as a core message; `released` counts its release callbacks.
bool post(std::int64_t port, const QByteArray& bytes, std::atomic<int>& released) {
  auto* peer = new Peer{bytes, &released};
  OrlindAppByteMessage m{reinterpret_cast<const std::uint8_t*>(peer->bytes.constData()),
                         static_cast<std::int32_t>(peer->bytes.size()), peer, [](void* p) {
                           // Counts before deleting, since the counter's address is stored in the
                           // Peer itself.
                           auto* q = static_cast<Peer*>(p);
                           q->released->fetch_add(1);
                           delete q;
                         }};
  return postFromCore(port, &m);
}

TEST(Ports, MessagesFromCoreThreadsArriveOnTheUiThreadInOrder) {
  QList<int> seen;
  bool offThread = false;
  auto port = openPort(
      [&](QByteArrayView bytes) {
        offThread |= QThread::currentThread() != qApp->thread();
        seen << bytes.toByteArray().toInt();
      },
      false);
  std::atomic<int> released{0};
  std::thread core([&] {
    for (int i = 0; i < 200; ++i)
      EXPECT_TRUE(post(port->number(), QByteArray::number(i), released));
  });
  // This thread is blocked until all 200 are posted, so no receiver call can run before waitFor
  // processes events.
  core.join();
  ASSERT_TRUE(waitFor([&] { return seen.size() == 200; }));
  EXPECT_FALSE(offThread);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_TRUE(waitFor([&] { return released == 200; }));
}

TEST(Ports, UndeliveredMessagesAreReleasedExactlyOnce) {
  struct Case {
    const char* name;
    std::function<void(Port& port, std::atomic<int>& released)> run;
    int received;
    // Every posted message must be released once, delivered or not, so this is also the expected
    // release count.
    int posted;
  };
  const Case cases[] = {
      {"one-shot port takes only its first message",
       [](Port& p, std::atomic<int>& r) {
         post(p.number(), "a", r);
         post(p.number(), "b", r);
       },
       1, 2},
      {"closed before the queued message is delivered",
       [](Port& p, std::atomic<int>& r) {
         post(p.number(), "a", r);
         p.close();
         // Closing again must have no effect: the one queued message is still released once, not
         // twice.
         p.close();
       },
       0, 1},
      {"posted after close",
       [](Port& p, std::atomic<int>& r) {
         p.close();
         post(p.number(), "a", r);
       },
       0, 1},
      {"port destroyed while paused with kept messages",
       [](Port& p, std::atomic<int>& r) {
         p.pause();
         post(p.number(), "a", r);
         post(p.number(), "b", r);
         // Lets the paused port take both messages out of the event queue, so that its destruction
         // has kept messages to release.
         QCoreApplication::processEvents();
       },
       0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> released{0};
    int received = 0;
    {
      // The inner block destroys the port before the counts are compared. In the paused row
      // nothing is received, yet both messages must be released by then.
      auto port = openPort([&](QByteArrayView) { ++received; }, true);
      c.run(*port, released);
      QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(received, c.received);
    EXPECT_EQ(released, c.posted);
  }
  std::atomic<int> released{0};
  // Posting to a number that no port has still returns true, and the release is expected without
  // any events being processed.
  EXPECT_TRUE(post(987654321, "unknown port", released));
  EXPECT_EQ(released, 1);
}

TEST(Ports, PauseKeepsMessagesAndResumeDeliversThemInOrder) {
  QByteArray seen;
  auto port = openPort([&](QByteArrayView bytes) { seen += bytes.toByteArray(); }, false);
  std::atomic<int> released{0};
  post(port->number(), "1", released);
  QCoreApplication::processEvents();
  port->pause();
  post(port->number(), "2", released);
  post(port->number(), "3", released);
  // Brings "2" and "3" to the paused port; the receiver must not see them yet, so seen stays "1".
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, "1");
  port->resume();
  // "4" must queue behind the kept "2" and "3" instead of overtaking them, giving "1234".
  post(port->number(), "4", released);  // arrives while the kept ones still wait
  ASSERT_TRUE(waitFor([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen, "1234");
  EXPECT_EQ(released, 4);
}

TEST(Ports, AThrowingReceiverDoesNotStopLaterMessages) {
  int calls = 0;
  auto port = openPort(
      [&](QByteArrayView) {
        // Only the first call throws, so the count reaches 2 only if the exception is contained
        // and "b" is still delivered.
        if (++calls == 1) throw std::runtime_error("receiver broke");
      },
      false);
  std::atomic<int> released{0};
  post(port->number(), "a", released);
  post(port->number(), "b", released);
  ASSERT_TRUE(waitFor([&] { return calls == 2; }));
  // The message whose receiver threw must be released like the other one.
  EXPECT_EQ(released, 2);
}

}  // namespace
}  // namespace orlind::app::bridge::runtime
