// Two real messengers over the loopback service: each change of a sent message and each
// chat state change reaches the peer's store once, and a restart of the peer repeats none.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fixture.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/features/chat_settings.h"
#include "messenger/features/read_marks.h"
#include "messenger/pipelines/outbound/changes.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "store/stored_message.h"
#include "store/tables.h"
#include "support/alice_and_bob.h"
#include "support/frames.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using test_support::TempDir;
using namespace std::chrono_literals;
namespace ev = messenger::events;
namespace out = messenger::outbound;

// Bounds each single wait, not the whole test.
constexpr auto kLimit = 30s;

// One side of the conversation. The credentials and directory stay while the messenger is closed
// and opened again, which is what makes a restart possible. The listener appends to events and the
// test reads them, both under mutex.
struct Client {
  v1::DeviceCredentials creds;
  TempDir dir{"orlind-arms-e2e"};
  std::unique_ptr<messenger::Messenger> messenger;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<messenger::Event> events;  // since the last open

  // The predicate is tried at once and again after each announced event, until it holds or the
  // limit passes. It runs with mutex held, so it must not call count or wait_for, which lock the
  // same mutex.
  bool wait(const std::function<bool(const std::vector<messenger::Event>&)>& pred) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] { return pred(events); });
  }
  // Looks at what has arrived so far without waiting; an empty match accepts each event of type E.
  template <class E>
  int count(const std::function<bool(const E&)>& match = {}) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const auto& e : events)
      if (auto* x = std::get_if<E>(&e); x && (!match || match(*x))) ++n;
    return n;
  }
  // Events are not consumed, so n is a running total since the last open, not a number of new
  // ones. More than n also satisfies it.
  template <class E>
  bool wait_for(int n, const std::function<bool(const E&)>& match = {}) {
    return wait([&](const std::vector<messenger::Event>& list) {
      int k = 0;
      for (const auto& e : list)
        if (auto* x = std::get_if<E>(&e); x && (!match || match(*x))) ++k;
      return k >= n;
    });
  }
  messenger::Shared& shared() { return *messenger::MessengerParts::shared(*messenger); }
};

class ArmsEndToEnd : public AliceAndBob<Client> {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    start("+15550004001", "+15550004002", kLimit);
  }

  // Used for the restart as well. Old events are cleared before the listener is attached, so
  // counts begin at zero for the new messenger. The listener keeps a reference to the Client,
  // which therefore has to stay in place while the messenger can call it.
  void open(Client& c) override {
    auto m = messenger::Messenger::open(config_for(service(), c.creds, c.dir.path()),
                                        quick_options());
    ASSERT_TRUE(m.has_value()) << m.error().text();
    {
      std::lock_guard lock(c.mutex);
      c.events.clear();
    }
    (*m)->listen([&c](messenger::Event e) {
      std::lock_guard lock(c.mutex);
      c.events.push_back(std::move(e));
      c.cv.notify_all();
    });
    c.messenger = std::move(*m);
  }

  out::SendPort port() { return messenger::MessengerParts::port(*alice_.messenger); }
  out::SendServices services() { return messenger::facade::services_of(*alice_.messenger); }
  std::string a() const { return alice_.creds.user_id(); }
  std::string b() const { return bob_.creds.user_id(); }

  // On failure the test is marked failed and an empty id comes back, so the caller carries on.
  std::string send(const std::string& text) {
    out::TextMessage m;
    m.chat_id = b();
    m.text = text;
    auto view = messenger::facade::send_text(*alice_.messenger, m);
    EXPECT_TRUE(view) << (view ? "" : view.error().text());
    return view ? view->message_id : std::string();
  }
  // n counts all updates of this message since Bob's last open. The test therefore passes 1 for
  // the edit, 2 to 4 for the reaction steps and 5 for the deletion.
  bool bob_updated(const std::string& id, int n) {
    return bob_.wait_for<ev::MessageUpdated>(
        n, [&](const ev::MessageUpdated& u) { return u.message.message_id == id; });
  }
  // Reads only the reactions Alice made, as pairs of user and emoji.
  std::vector<std::pair<std::string, std::string>> bob_reactions(const std::string& id) {
    auto db = bob_.shared().db();
    return store::reactions(*db)
        .by(id, std::vector<std::string>{a()})
        .value_or(std::vector<std::pair<std::string, std::string>>{});
  }
  // Adds one for each message with a notice, within a single page of at most 100 messages of the
  // chat with Alice.
  int bob_notices() {
    auto db = bob_.shared().db();
    int n = 0;
    for (const auto& m : store::messages(*db)
                             .page(a(), store::SubFilter::any(), std::nullopt, 100)
                             .value_or(std::vector<store::StoredMessage>{}))
      n += m.notice.has_value();
    return n;
  }
};

TEST_F(ArmsEndToEnd, EachChangeReachesThePeerOnceAndARestartRepeatsNone) {
  const std::string hello = send("hello");
  const std::string second = send("second");
  // Both texts must be with Bob before any change is made, so that the later steps act on messages
  // he already holds.
  ASSERT_TRUE(bob_.wait_for<ev::MessageAdded>(2));

  ASSERT_TRUE(out::edit_with(port(), hello, "hello, edited", {}, services()));
  ASSERT_TRUE(bob_updated(hello, 1));
  {
    auto db = bob_.shared().db();
    EXPECT_EQ((*store::messages(*db).find(hello))->text, "hello, edited");
  }

  // A reaction added, changed and taken back.
  ASSERT_TRUE(out::react(port(), hello, "👍", services()));
  ASSERT_TRUE(bob_updated(hello, 2));
  EXPECT_EQ(bob_reactions(hello), (std::vector<std::pair<std::string, std::string>>{{a(), "👍"}}));
  ASSERT_TRUE(out::react(port(), hello, "❤️", services()));
  ASSERT_TRUE(bob_updated(hello, 3));
  // Still one pair: the new emoji took the place of the old one instead of joining it.
  EXPECT_EQ(bob_reactions(hello),
            (std::vector<std::pair<std::string, std::string>>{{a(), "❤️"}}));
  ASSERT_TRUE(out::react(port(), hello, std::nullopt, services()));
  ASSERT_TRUE(bob_updated(hello, 4));
  EXPECT_TRUE(bob_reactions(hello).empty());
  // A reaction needs the message on this side: one never received is refused.
  auto unknown = out::react(port(), "0190a0b0-0000-7000-8000-00000000abcd", "👍", services());
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().kind, messenger::MessengerErrorKind::not_found);

  // A pin, a timer and a typing signal.
  auto chat_changed = [&](const ev::ChatChanged& c) { return c.chat_id == a(); };
  ASSERT_TRUE(out::pin_message(port(), b(), hello, services()));
  // The condition ignores the event list and reads Bob's store; arriving events only prompt
  // another look.
  ASSERT_TRUE(bob_.wait([&](const auto&) {
    auto db = bob_.shared().db();
    auto pin = store::chats(*db).pin(a());
    return pin && *pin && (*pin)->message_id == hello;
  }));
  ASSERT_TRUE(messenger::set_chat_timer_with(port(), b(), 30));
  // The third addition after the two texts: the timer change appears in Bob's chat as a message of
  // its own, the one notice counted below.
  ASSERT_TRUE(bob_.wait_for<ev::MessageAdded>(3));
  {
    auto db = bob_.shared().db();
    EXPECT_EQ(store::chats(*db).settings(a())->expires_in, 30u);
  }
  EXPECT_EQ(bob_notices(), 1);
  ASSERT_TRUE(alice_.messenger->set_typing(b(), true));
  ASSERT_TRUE(bob_.wait_for<ev::TypingChanged>(
      1, [&](const ev::TypingChanged& t) { return t.chat_id == a() && t.typing; }));

  // Deleted for alice alone: bob keeps it. For everyone: bob keeps a tombstone.
  ASSERT_TRUE(out::delete_message(port(), second, false, services()));
  // Sent after the deletion for Alice alone, so once this one shows at Bob, an envelope for the
  // earlier one would have had its turn. That gives the check that second is intact its meaning.
  ASSERT_TRUE(out::delete_message(port(), hello, true, services()));
  ASSERT_TRUE(bob_updated(hello, 5));
  {
    auto db = bob_.shared().db();
    EXPECT_TRUE((*store::messages(*db).find(hello))->deleted);
    EXPECT_FALSE((*store::messages(*db).find(second))->deleted);
  }
  EXPECT_GE(bob_.count<ev::ChatChanged>(chat_changed), 2);

  // Bob starts again: a text sent now arrives after everything before it, and nothing
  // earlier is announced or stored a second time.
  bob_.messenger->close();
  // The old messenger is closed and destroyed before another opens on the same directory and
  // credentials.
  bob_.messenger.reset();
  open(bob_);
  ASSERT_TRUE(bob_.messenger);
  const std::string after = send("after the restart");
  ASSERT_TRUE(bob_.wait_for<ev::MessageAdded>(
      1, [&](const ev::MessageAdded& m) { return m.message.message_id == after; }));
  // Exact count, possible because the new text serves as the end marker: a repeated earlier
  // message would have raised it above 1.
  EXPECT_EQ(bob_.count<ev::MessageAdded>(), 1);
  EXPECT_EQ(bob_.count<ev::MessageUpdated>(), 0);
  // The store is checked besides the events, since a change applied twice could leave a second
  // notice or bring the removed reaction back.
  EXPECT_EQ(bob_notices(), 1);
  EXPECT_TRUE(bob_reactions(hello).empty());
  auto db = bob_.shared().db();
  // The pin still names hello although that message is now a tombstone; deleting it did not unpin
  // it.
  EXPECT_EQ((*store::chats(*db).pin(a()))->message_id, hello);
  EXPECT_TRUE((*store::messages(*db).find(hello))->deleted);
}

}  // namespace
}  // namespace orlind::testsvc
