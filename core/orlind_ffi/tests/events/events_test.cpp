// The event stream: core events as the records the app receives, the replay of recent
// call signals, and the end of the stream.

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "api/bodies.h"
#include "call/frames.h"
#include "call/post.h"
#include "calls.pb.h"
#include "messenger/pipelines/message_view/view.h"
#include "store/tables.h"
#include "support/messenger_object.h"
#include "util/clock.h"

namespace orlind::ffi {
namespace {

namespace ev = messenger::events;

// Frames posted per port, in order.
std::mutex posted_mutex;
// Guarded by posted_mutex and shared by all tests in this binary, so a frame posted while one test
// is torn down is still here when the next begins. Indexing creates missing ports, so a port may
// be present with an empty list.
std::map<std::int64_t, std::vector<std::vector<std::uint8_t>>> posted;

// Copies the payload before calling release, because data may no longer be valid once the message
// is given back. The lock is taken afterwards and covers just the map.
bool capture(std::int64_t port, OrlindByteMessage* m) {
  std::vector<std::uint8_t> bytes(m->data, m->data + m->length);
  m->release(m->peer);
  std::lock_guard lock(posted_mutex);
  posted[port].push_back(std::move(bytes));
  return true;
}

// Swaps the port's list for an empty one, so a second call returns just what was posted in
// between. The port's key stays in the map.
std::vector<std::vector<std::uint8_t>> take(std::int64_t port) {
  std::lock_guard lock(posted_mutex);
  return std::exchange(posted[port], {});
}

// Reads a frame as one action byte followed by the event record. A wrong action byte is a
// non-fatal failure, so decoding still goes on after it.
MessengerEvent decoded(const std::vector<std::uint8_t>& frame) {
  wire::Decoder in(frame);
  EXPECT_EQ(in.u8(), static_cast<std::uint8_t>(Action::success));
  MessengerEvent e;
  wire::get(in, e);
  in.end();
  return e;
}

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_post_function(&capture);
    std::lock_guard lock(posted_mutex);
    posted.clear();  // the ends of the streams of earlier tests
  }

  // Opens a stream on `port` through the body, the handle borrowed as the dispatcher does.
  void open_stream(const test::MessengerObject& m, std::string sink) {
    // The pool's id is released before the body runs, so the call works through what attach and
    // lock hold, and no id from here outlives the helper. The assertion at the end leaves just
    // this helper when it fails, not the calling test.
    auto& pool = pool_of<objects::Messenger>();
    auto id = pool.insert(m.object());
    fn::Messenger_events call{};
    call.self.attach(id, pool.lookup(id));
    call.self.lock();
    pool.release(id);
    call.a1 = std::move(sink);
    ASSERT_TRUE(fn::body(call).has_value());
  }

  // The one event `emit` posts to a fresh stream.
  MessengerEvent one(const messenger::Event& event) {
    // Drops whatever port 7 already holds, so the count below covers this event alone. The test
    // must have opened its stream on "7" first. The frames are read straight after emit, which
    // relies on the post happening before emit returns.
    take(7);
    m->shared().emit(event);
    auto frames = take(7);
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? MessengerEvent{} : decoded(frames[0]);
  }

  // Declared before m because m is given its address: members are destroyed in reverse order, so
  // the clock outlives the messenger.
  util::ManualClock clock;
  std::unique_ptr<test::MessengerObject> m =
      std::make_unique<test::MessengerObject>(std::vector<std::string>{}, &clock);
};

TEST_F(EventsTest, EveryCoreEventBecomesItsRecord) {
  open_stream(*m, "7");
  using K = MessengerEventKind;
  // Fields that a row leaves out of want keep their defaults, and the whole record is compared, so
  // an event that fills a field it should not fails as well.
  struct Row {
    messenger::Event core;
    MessengerEvent want;
  };
  // The numeric codes are pinned here: status 4 becomes read and removal reason 1 becomes expired.
  // Typing progress arrives in percent and leaves as a fraction capped at one, so 40 gives 0.4 and
  // 250 gives 1.0. The bytes {1, 2} in the call rows are no real signal; the record still names
  // the peer and device and leaves the decoded fields at their defaults.
  const std::vector<Row> rows = {
      {ev::ConnectionChanged{true}, {.kind = K::connection_changed, .connected = true}},
      {ev::CaughtUp{}, {.kind = K::caught_up}},
      {ev::MessageStatusChanged{"m1", "@bob", 4},
       {.kind = K::message_status_changed, .message_id = "m1", .chat_id = "@bob",
        .status = MessageStatus::read}},
      {ev::MessageRemoved{"m1", "@bob", 1},
       {.kind = K::message_removed, .message_id = "m1", .chat_id = "@bob",
        .remove_reason = RemoveReason::expired}},
      {ev::TypingChanged{"@bob", true, 250},
       {.kind = K::typing_changed, .typing = true, .chat_id = "@bob", .progress = 1.0}},
      {ev::TypingChanged{"@bob", false, 40},
       {.kind = K::typing_changed, .chat_id = "@bob", .progress = 0.4}},
      {ev::ChatChanged{"g:00"}, {.kind = K::chat_changed, .chat_id = "g:00"}},
      {ev::PeerIdentityChanged{"@bob"}, {.kind = K::peer_identity_changed, .chat_id = "@bob"}},
      {ev::PeerDeviceAdded{"@bob", 5},
       {.kind = K::peer_device_added, .chat_id = "@bob", .device_id = 5}},
      {ev::PeerVerificationBroken{"@bob"},
       {.kind = K::peer_verification_broken, .chat_id = "@bob"}},
      {ev::OwnDevicesChanged{}, {.kind = K::own_devices_changed}},
      {ev::ChatRead{"@bob"}, {.kind = K::chat_read, .chat_id = "@bob"}},
      {ev::LoggedOut{}, {.kind = K::logged_out}},
      {ev::UpdateNeeded{}, {.kind = K::update_needed}},
      {ev::UpdateRequired{}, {.kind = K::update_required}},
      {ev::AccountNotice{}, {.kind = K::account_notice}},
      {ev::TransferProgress{"m1", "@bob", 0.25, 2, true},
       {.kind = K::transfer_progress, .message_id = "m1", .chat_id = "@bob", .upload = true,
        .transfer = TransferState::running, .progress = 0.25}},
      {ev::HdVariantWanted{"m1", "src-9"},
       {.kind = K::hd_variant_wanted, .message_id = "m1", .source_id = "src-9"}},
      {ev::ButtonPressed{"m1", "@bot", "b2", {"@carol", 3, {1}}},
       {.kind = K::button_pressed, .message_id = "m1", .chat_id = "@bot", .button_id = "b2"}},
      {ev::GroupChanged{"g:01"}, {.kind = K::group_changed, .chat_id = "g:01"}},
      {ev::CallSignal{{"@bob", 4, {1, 2}}},
       {.kind = K::call_signal, .chat_id = "@bob",
        .call = CallSignalIn{.peer = "@bob", .device_id = 4}}},
      {ev::GroupCallSignal{{"@bob", 4, {1, 2}}, "g:02"},
       {.kind = K::group_call_signal, .chat_id = "g:02",
        .group_call = GroupCallSignalIn{.chat_id = "g:02", .user_id = "@bob", .device_id = 4}}},
  };
  for (const auto& row : rows) {
    // Names the failing row by its variant index. The two typing rows share one index, so the
    // compared values tell them apart.
    SCOPED_TRACE(row.core.index());
    EXPECT_EQ(one(row.core), row.want);
  }
}

TEST_F(EventsTest, CallSignalsCarryTheirDecodedContent) {
  open_stream(*m, "7");
  auto bytes = [](const v1::CallSignal& s) {
    const std::string b = s.SerializeAsString();
    return std::vector<std::uint8_t>(b.begin(), b.end());
  };
  v1::CallSignal offer;
  offer.set_call_id(std::string(16, 'c'));
  offer.set_peer_user_id("@bob");
  offer.mutable_offer()->set_sdp("v=0");
  offer.mutable_offer()->set_video(true);
  offer.mutable_offer()->mutable_card()->set_headline("Parcel");
  offer.mutable_offer()->mutable_card()->add_callback_choices_min(15);
  // The time 1234 and the stale flag travel beside the serialized signal, not in it, while kind,
  // sdp, video and card come out of the bytes.
  auto one_to_one = one(ev::CallSignal{{"@bob", 4, bytes(offer), 1234, true}});
  ASSERT_TRUE(one_to_one.call.has_value());
  EXPECT_EQ(one_to_one.call->kind, CallSignalKind::offer);
  EXPECT_EQ(one_to_one.call->sdp, "v=0");
  EXPECT_TRUE(one_to_one.call->video);
  EXPECT_TRUE(one_to_one.call->stale);
  EXPECT_EQ(one_to_one.call->sent_at_ms, 1234);
  ASSERT_TRUE(one_to_one.call->card.has_value());
  EXPECT_EQ(one_to_one.call->card->headline, "Parcel");
  // The braces make a list holding the single value 15; parentheses would make fifteen zeros.
  EXPECT_EQ(one_to_one.call->card->callback_choices_min, std::vector<std::uint32_t>{15});

  v1::CallSignal join;
  join.set_call_id(std::string(16, 'g'));
  join.mutable_group_call()->set_group_id(std::string(16, 'x'));
  join.mutable_group_call()->set_to_device_id(3);
  auto* p = join.mutable_group_call()->mutable_join()->add_participants();
  p->set_user_id("@carol");
  p->set_device_id(9);
  // The target device, the participants and the 16-byte call id come from the bytes; the time 99
  // comes from the event.
  auto group = one(ev::GroupCallSignal{{"@bob", 4, bytes(join), 99, false}, "g:02"});
  ASSERT_TRUE(group.group_call.has_value());
  EXPECT_EQ(group.group_call->kind, GroupCallSignalKind::join);
  EXPECT_EQ(group.group_call->to_device_id, 3u);
  EXPECT_EQ(group.group_call->sent_at_ms, 99);
  EXPECT_EQ(group.group_call->call_id, std::vector<std::uint8_t>(16, 'g'));
  ASSERT_EQ(group.group_call->participants.size(), 1u);
  EXPECT_EQ(group.group_call->participants[0].user_id, "@carol");
  EXPECT_EQ(group.group_call->participants[0].device_id, 9u);
}

TEST_F(EventsTest, MessageEventsCarryTheWholeMessage) {
  open_stream(*m, "7");
  // The view the emitter built travels with the event.
  messenger::ChatMessage view;
  // This message is not put in the store, so the text "hi" can reach the record just through the
  // event itself.
  view.id = "m-carried";
  view.chat_id = "@bob";
  view.text = "hi";
  auto added = one(ev::MessageAdded{messenger::event_view(view)});
  EXPECT_EQ(added.kind, MessengerEventKind::message_added);
  ASSERT_TRUE(added.message.has_value());
  EXPECT_EQ(added.message->text, "hi");
  EXPECT_EQ(added.message_id, "m-carried");

  // An event with the ids alone gets the stored message.
  store::StoredMessage row;
  row.id = "0190a0b0-0000-7000-8000-000000000001";
  row.peer = "@bob";
  row.text = "stored";
  row.status = store::MessageStatus::sent;
  row.outgoing = true;
  ASSERT_TRUE(store::messages(*m->shared().db()).insert(row).has_value());
  // The event holds no text, so "stored" and the sent status show that the row was looked up by
  // its id.
  auto updated = one(ev::MessageUpdated{{row.id, "@bob"}});
  EXPECT_EQ(updated.kind, MessengerEventKind::message_updated);
  ASSERT_TRUE(updated.message.has_value());
  EXPECT_EQ(updated.message->text, "stored");
  EXPECT_EQ(updated.message->status, MessageStatus::sent);

  // One that is gone still names itself.
  auto gone = one(ev::MessageUpdated{{"no-such-id", "@bob"}});
  EXPECT_FALSE(gone.message.has_value());
  EXPECT_EQ(gone.message_id, "no-such-id");
  EXPECT_EQ(gone.chat_id, "@bob");
}

TEST_F(EventsTest, RecentCallSignalsAreReplayedToANewStream) {
  // No stream is open yet, so these signals can reach the later one just by being kept. Their age
  // is measured on the manual clock.
  m->shared().emit(ev::CallSignal{{"@old", 1, {}}});
  clock.advance(std::chrono::seconds(1));
  m->shared().emit(ev::CallSignal{{"@recent", 1, {}}});
  m->shared().emit(ev::ChatChanged{"@bob"});  // not a call signal: never replayed
  clock.advance(std::chrono::seconds(59));    // 60 s after the first, 59 s after the second
  open_stream(*m, "8");
  auto frames = take(8);
  // At the opening the first signal is exactly 60 s old and is left out, while the second, at 59
  // s, is replayed: the limit itself already counts as too old.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(decoded(frames[0]).chat_id, "@recent");
  // The replayed signal stays in the ring, so replay does not consume it; the old one and the chat
  // change are not there.
  EXPECT_EQ(m->shared().ring_size(), 1u);
}

TEST_F(EventsTest, EachStreamGetsEveryEventAndEndsWhenTheMessengerGoes) {
  open_stream(*m, "21");
  // Port numbers are signed, so a negative one must work as well.
  open_stream(*m, "-22");
  m->shared().emit(ev::ChatRead{"@bob"});
  EXPECT_EQ(take(21).size(), 1u);
  EXPECT_EQ(take(-22).size(), 1u);
  // Both takes above emptied their ports, so the one frame found on each afterwards must be the
  // close frame.
  m.reset();
  for (std::int64_t port : {21, -22}) {
    auto frames = take(port);
    ASSERT_EQ(frames.size(), 1u) << port;
    EXPECT_EQ(frames[0], encode_close());
  }
}

TEST_F(EventsTest, ASinkThatIsNoPortNumberRegistersNothing) {
  // In turn: empty, digits with a trailing letter, one more than the largest signed 64-bit value,
  // a leading blank and a hex prefix. The whole text must be a decimal number in range.
  for (std::string sink : {"", "12a", "9223372036854775808", " 5", "0x10"}) {
    auto& pool = pool_of<objects::Messenger>();
    auto id = pool.insert(m->object());
    fn::Messenger_events call{};
    call.self.attach(id, pool.lookup(id));
    pool.release(id);
    call.a1 = sink;
    EXPECT_THROW(fn::body(call), wire::DecodeFailure) << sink;
  }
  m->shared().emit(ev::ChatRead{"@bob"});
  std::lock_guard lock(posted_mutex);
  // Looks at all ports rather than a chosen one, so a half-parsed sink such as "12a" taken as 12
  // would show up. Calling take here would lock posted_mutex a second time.
  for (const auto& [port, frames] : posted) EXPECT_TRUE(frames.empty()) << port;
}

}  // namespace
}  // namespace orlind::ffi
