// Two messengers through the generated API against the test service, which
// runs as a process of its own: a text goes from one to the other and arrives
// on the other's event stream on the UI thread.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "bridge/core_loader.h"
#include "bridge_test_support.h"
#include "orlind_bridge_gen/api.h"
#include "service_messenger.h"

namespace orlind::app::bridge {
namespace {

using bridge::testing::waitFor;
using namespace std::chrono_literals;

using testing::Service;
using testing::ServiceDevice;

struct Account {
  ServiceDevice device;
  QTemporaryDir dir;
  std::shared_ptr<Messenger> messenger;
  std::shared_ptr<EventStream<MessengerEvent>> events;
  QList<MessengerEvent> seen;
  bool offThread = false;

  bool saw(const std::function<bool(const MessengerEvent&)>& match) {
    return waitFor([&] { return std::any_of(seen.begin(), seen.end(), match); }, 60s);
  }
  // Online: the live state, else the event. The stream is subscribed after the open, so it
  // can miss an early event; the state is asked once the stream exists.
  bool online() {
    const auto now = messenger->isConnected();
    if (now && *now) return true;
    return saw([](const MessengerEvent& e) {
      return e.kind == MessengerEventKind::connectionChanged && e.connected;
    });
  }
};

class TwoMessengers : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    auto loaded = ensureCore();
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(loaded.result()->has_value()) << errorText(loaded.result()->error()).toStdString();
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 2);
    alice.device = service.devices[0];
    bob.device = service.devices[1];
    for (Account* a : {&alice, &bob}) ASSERT_NO_FATAL_FAILURE(open(*a));
  }

  void TearDown() override {
    for (Account* a : {&alice, &bob}) {
      if (a->events) a->events->cancel();
      a->messenger.reset();
    }
  }

  void open(Account& a) {
    a.messenger = testing::openMessenger(service, a.device, a.dir.path());
    ASSERT_TRUE(a.messenger);
    a.events = a.messenger->events();
    a.events->listen(&context, [&a](const MessengerEvent& e) {
      a.offThread |= QThread::currentThread() != qApp->thread();
      a.seen << e;
    });
  }

  QObject context;
  Service service{{QStringLiteral("+15550007001"), QStringLiteral("+15550007002")}};
  Account alice, bob;
};

TEST_F(TwoMessengers, ATextArrivesOnTheOthersStreamOnTheUiThread) {
  ASSERT_TRUE(alice.online());
  ASSERT_TRUE(bob.online());
  for (const Account* a : {&alice, &bob}) {
    const auto keys = service.ask(QStringLiteral("keys ") + a->device.address());
    ASSERT_TRUE(keys && keys->startsWith(QStringLiteral("keys ")))
        << keys.value_or(QStringLiteral("no answer")).toStdString();
  }
  auto sent = alice.messenger->sendText(bob.device.userId, QStringLiteral("hello from the app"),
                                        std::nullopt);
  ASSERT_TRUE(sent.wait(30000));
  ASSERT_TRUE(sent.result()->has_value()) << errorText(sent.result()->error()).toStdString();
  const QString id = (**sent.result()).id;
  EXPECT_TRUE(bob.saw([&](const MessengerEvent& e) {
    return e.kind == MessengerEventKind::messageAdded && e.messageId == id &&
           e.chatId == alice.device.userId && e.message && !e.message->outgoing &&
           e.message->text == QStringLiteral("hello from the app");
  }));
  EXPECT_FALSE(alice.offThread);
  EXPECT_FALSE(bob.offThread);
}

TEST_F(TwoMessengers, ACallStillAnswersWhenTheHandleIsDroppedMeanwhile) {
  ASSERT_TRUE(alice.online());
  auto call = alice.messenger->sendText(bob.device.userId,
                                        QStringLiteral("sent as the handle goes"), std::nullopt);
  alice.events->cancel();
  alice.messenger.reset();  // the call holds its own reference until it has answered
  ASSERT_TRUE(call.wait(30000));
  EXPECT_TRUE(call.result()->has_value()) << errorText(call.result()->error()).toStdString();
}

}  // namespace
}  // namespace orlind::app::bridge
