// Changes of sent messages between two real messengers over the loopback service: a text
// arrives, and every edit, reaction, deletion for everyone and retry is one more envelope
// that the peer's device receives and acknowledges, while a deletion for this account
// alone never reaches the peer.
#include "messenger/pipelines/outbound/changes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fixture.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "store/stored_message.h"
#include "store/tables.h"
#include "support/alice_and_bob.h"
#include "support/frames.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"
#include "util/uuid.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using test_support::TempDir;
using namespace std::chrono_literals;
namespace ev = messenger::events;
namespace out = messenger::outbound;

constexpr auto kLimit = 30s;

struct Client {
  v1::DeviceCredentials creds;
  TempDir dir{"orlind-changes-e2e"};
  std::unique_ptr<messenger::Messenger> messenger;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> added;  // ids of the messages announced as added

  bool wait_added(const std::string& id) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] {
      for (const auto& a : added)
        if (a == id) return true;
      return false;
    });
  }
};

class MessageChanges : public AliceAndBob<Client> {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    start("+15550003001", "+15550003002", kLimit);
  }
  void open(Client& c) override {
    auto m = messenger::Messenger::open(config_for(service(), c.creds, c.dir.path()),
                                        quick_options());
    ASSERT_TRUE(m.has_value()) << m.error().text();
    (*m)->listen([c = &c](messenger::Event e) {
      if (auto* a = std::get_if<ev::MessageAdded>(&e)) {
        std::lock_guard lock(c->mutex);
        c->added.push_back(a->message.message_id);
        c->cv.notify_all();
      }
    });
    c.messenger = std::move(*m);
  }

  out::SendPort port() { return messenger::MessengerParts::port(*alice_.messenger); }
  out::SendServices services() { return messenger::facade::services_of(*alice_.messenger); }
  messenger::Shared& alice() { return *messenger::MessengerParts::shared(*alice_.messenger); }

  std::string send(const std::string& text) {
    out::TextMessage m;
    m.chat_id = bob_.creds.user_id();
    m.text = text;
    auto view = messenger::facade::send_text(*alice_.messenger, m);
    EXPECT_TRUE(view) << (view ? "" : view.error().text());
    return view ? view->message_id : std::string();
  }

  // Waits until Bob's device has been handed at least `seq` events and acknowledged all of
  // them; answers the number handed out then.
  std::uint64_t bob_settles_at(std::uint64_t seq) {
    const Address b = address_of(bob_.creds);
    std::uint64_t last = 0;
    EXPECT_TRUE(service().wait_until(
        [&](const Hub& hub) {
          const DeviceState* d = hub.device(b);
          if (d == nullptr || d->last_seq < seq || d->acked_seq != d->last_seq) return false;
          last = d->last_seq;
          return true;
        },
        kLimit))
        << "bob never got event " << seq;
    return last;
  }
};

TEST_F(MessageChanges, EachChangeReachesThePeerAndADeletionForMeDoesNot) {
  const std::string hello = send("hello");
  ASSERT_TRUE(bob_.wait_added(hello));
  const std::string second = send("second");
  ASSERT_TRUE(bob_.wait_added(second));
  std::uint64_t seq = bob_settles_at(0);

  ASSERT_TRUE(out::edit_with(port(), hello, "hello, edited", {}, services()));
  EXPECT_EQ(bob_settles_at(seq + 1), seq + 1);
  seq += 1;
  ASSERT_TRUE(out::react(port(), hello, "👍", services()));
  EXPECT_EQ(bob_settles_at(seq + 1), seq + 1);
  seq += 1;

  // Queued before the next edit, so it would have reached Bob first.
  ASSERT_TRUE(out::delete_message(port(), second, false, services()));
  ASSERT_TRUE(out::edit_with(port(), hello, "hello, edited twice", {}, services()));
  EXPECT_EQ(bob_settles_at(seq + 1), seq + 1);
  seq += 1;
  {
    auto db = alice().db();
    EXPECT_FALSE(*store::messages(*db).find(second));
  }
  {
    auto db = messenger::MessengerParts::shared(*bob_.messenger)->db();
    EXPECT_TRUE(*store::messages(*db).find(second));
  }

  ASSERT_TRUE(out::delete_message(port(), hello, true, services()));
  EXPECT_EQ(bob_settles_at(seq + 1), seq + 1);
  {
    auto db = alice().db();
    EXPECT_TRUE((*store::messages(*db).find(hello))->deleted);
  }

  // A message that failed before it ever left is sent again by a retry and arrives.
  store::StoredMessage failed;
  failed.id = util::Uuid::now_v7().to_string();
  failed.peer = bob_.creds.user_id();
  failed.text = "at last";
  failed.outgoing = true;
  failed.status = store::MessageStatus::failed;
  failed.sent_at = alice().now_ms();
  {
    auto db = alice().db();
    ASSERT_TRUE(store::messages(*db).insert(failed));
  }
  ASSERT_TRUE(out::retry(port(), failed.id, services()));
  EXPECT_TRUE(bob_.wait_added(failed.id));
}

}  // namespace
}  // namespace orlind::testsvc
