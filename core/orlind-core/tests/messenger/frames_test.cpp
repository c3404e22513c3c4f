// Requests waiting for their answers, and inbox events acknowledged in order.
#include <gtest/gtest.h>

#include <algorithm>

#include "content.pb.h"
#include "messenger/engine/meta_values.h"
#include "messenger/engine_fakes.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "store/tables.h"

namespace orlind::messenger::test {
namespace {

// Calling the mutable accessor is enough to select the query as the frame's body, although none of
// its fields are set. The request id is left alone here, so a test that needs it reads it back
// from the frame the link recorded.
v1::ClientFrame count_query() {
  v1::ClientFrame f;
  f.mutable_keys_count_query();
  return f;
}

// The tests drive one engine by hand, either through a request that waits or by passing frames to
// on_frame. They then compare three views of the result: the frames the link recorded, the
// engine's position in memory, and the position in the store.
class FramesTest : public EngineTest {
 protected:
  // A link whose server answers nothing unless the test says so.
  FakeLink* attach(Engine& engine, FakeLink::Server server = {}) {
    // The raw pointer is taken before the move because the engine owns the link afterwards. Use it
    // only while that link is still the engine's current one; a test that attaches again takes the
    // new pointer.
    auto link = std::make_unique<FakeLink>(clock, std::move(server));
    FakeLink* raw = link.get();
    engine.set_link(std::move(link));
    return raw;
  }
  // Reads the position from the meta table rather than from the engine, so a test can tell a
  // position that was saved from one that only moved in memory. The database handle ends with the
  // call, before the test goes on to use the engine.
  std::uint64_t stored_last_seq() {
    auto db = shared->db();
    return meta_u64(*db->meta("last_seq"));
  }
};

TEST_F(FramesTest, RequestWithoutAnswerTimesOutAndTheLateAnswerIsDropped) {
  auto engine = make_engine();
  FakeLink* link = attach(engine);
  // Time is measured on the fixture's clock, the one the link was built with, so the wait itself
  // has to move that clock by at least request_timeout for the later check to hold.
  const auto start = clock.monotonic();
  auto answer = engine.request_inner(count_query());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text(), "protocol: request timed out");
  EXPECT_GE(clock.monotonic() - start, shared->timings().request_timeout);
  // The depth must return to zero on the error path too. A count left above zero would make the
  // engine look as if it were still inside a request.
  EXPECT_EQ(engine.loop().request_depth, 0u);

  // The answer that comes afterwards answers nothing: dropped, nothing sent.
  const auto id = link->sent.back().request_id();
  // The late frame carries the id of the request that timed out, so it is the real answer arriving
  // too late and not a frame with an id the engine never used.
  v1::ServerFrame late;
  late.set_request_id(id);
  late.mutable_keys_count()->set_one_time_keys(3);
  const auto sent_before = link->sent.size();
  EXPECT_TRUE(engine.on_frame(late).has_value());
  EXPECT_EQ(link->sent.size(), sent_before);
}

TEST_F(FramesTest, EventDuringAWaitIsAppliedAndAcknowledgedBeforeTheAnswer) {
  auto engine = make_engine();
  // Cleared first, so that finding it true at the end shows that the event set it.
  engine.loop_for_tests().keys_due = false;
  FakeLink* link = attach(engine, [](const v1::ClientFrame& f, FakeLink& l) {
    // The link also carries the acknowledgement the engine sends during the wait. Without this
    // check, that frame could be answered with another event and another reply.
    if (!f.has_keys_count_query()) return;
    l.push(event_frame(1));  // KeysLow, stored by the service
    auto answer = answer_to(f);
    answer.mutable_keys_count()->set_one_time_keys(20);
    l.push(answer);
  });
  auto answer = engine.request_inner(count_query());
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(answer->keys_count().one_time_keys(), 20u);
  // Frame 0 is the query and frame 1 the acknowledgement. The latter has request id 0 because it
  // is not a request and waits for no answer.
  ASSERT_EQ(link->sent.size(), 2u);
  EXPECT_TRUE(link->sent[1].has_ack());
  EXPECT_EQ(link->sent[1].ack().seq(), 1u);
  EXPECT_EQ(link->sent[1].request_id(), 0u);
  EXPECT_EQ(engine.last_seq(), 1u);
  EXPECT_EQ(stored_last_seq(), 1u);
  EXPECT_TRUE(engine.loop().keys_due);
}

TEST_F(FramesTest, EventsAreAcknowledgedOnceInSequence) {
  auto engine = make_engine();
  FakeLink* link = attach(engine);
  // Traced through: 1 moves the position from 0 to 1, the second 1 is a repeat, 2 moves it on, 0
  // and the second 2 are not beyond position 2, and 3 moves it again. Stale frames still return
  // success but cause no second acknowledgement, which leaves 1, 2, 3.
  for (std::uint64_t seq : {1, 1, 2, 0, 2, 3})
    ASSERT_TRUE(engine.on_frame(event_frame(seq)).has_value());
  EXPECT_EQ(acks(link->sent), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(engine.last_seq(), 3u);
  EXPECT_EQ(stored_last_seq(), 3u);
}

TEST_F(FramesTest, AnUnhandledEnvelopeStaysUnacknowledged) {
  auto engine = make_engine();
  FakeLink* link = attach(engine);
  v1::InboxEvent event;
  event.mutable_envelope();
  // Being unhandled is not an error: on_frame succeeds. But the position stays at 0 instead of
  // moving to 5, since moving it would make a later delivery of the same event look like a repeat.
  ASSERT_TRUE(engine.on_frame(event_frame(5, event)).has_value());
  EXPECT_TRUE(acks(link->sent).empty());
  EXPECT_EQ(engine.last_seq(), 0u);
}

TEST_F(FramesTest, AnEventWhoseStoreWriteFailsIsNotAcknowledged) {
  auto engine = make_engine();
  FakeLink* link = attach(engine);
  {
    // The inner scope ends the database handle before on_frame needs the store itself.
    auto db = shared->db();
    // The position is saved in this table, so dropping it makes the write for event 1 fail while
    // the engine is otherwise intact.
    ASSERT_TRUE(db->connection().exec("DROP TABLE meta").has_value());
  }
  auto handled = engine.on_frame(event_frame(1));
  EXPECT_FALSE(handled.has_value());
  EXPECT_TRUE(acks(link->sent).empty());
  // The position in memory must not run ahead of the stored one. If it did, event 1 would be
  // dropped as a repeat when delivered again, although nothing was saved.
  EXPECT_EQ(engine.last_seq(), 0u);
}

TEST_F(FramesTest, AccountNoticeIsStoredAcknowledgedAndReported) {
  auto engine = make_engine();
  FakeLink* link = attach(engine);
  int notices = 0;
  // The comparison adds 1 for an account notice and 0 for any other event, so other events
  // reaching the listener don't disturb the count.
  shared->listen([&](Event e) { notices += std::holds_alternative<events::AccountNotice>(e); });
  v1::InboxEvent event;
  event.mutable_account_notice();
  // The engine starts at position 0 and is given event 4. A gap in the numbers is accepted, and
  // only 4 is acknowledged.
  ASSERT_TRUE(engine.on_frame(event_frame(4, event)).has_value());
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(acks(link->sent), (std::vector<std::uint64_t>{4}));
}

TEST_F(FramesTest, AnswerErrors) {
  struct Case {
    const char* name;
    std::function<void(const v1::ClientFrame&, FakeLink&)> server;
    std::string text;
  };
  // The empty reply has the matching request id but no body, so it ends the wait and is then
  // refused for its content. The failing link ends the wait with the transport's own error text
  // instead.
  const std::vector<Case> cases = {
      {"empty reply",
       [](const v1::ClientFrame& f, FakeLink& l) { l.push(answer_to(f)); },
       "protocol: empty reply"},
      {"link fails",
       [](const v1::ClientFrame&, FakeLink& l) { l.fail(net::TransportError::closed()); },
       "connection closed"},
  };
  for (const auto& c : cases) {
    auto engine = make_engine();
    attach(engine, c.server);
    auto answer = engine.request_inner(count_query());
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_EQ(answer.error().text(), c.text) << c.name;
  }
  auto engine = make_engine();
  // With no link attached the request fails at once with "closed", which is a different text from
  // the "connection closed" of a link that broke during the wait.
  EXPECT_EQ(engine.request_inner(count_query()).error().text(), "closed");
  FakeLink* link = attach(engine);
  // The stall is set after attaching and before the request, so the engine finds it on a link that
  // has reported no failure.
  link->is_stalled = true;
  EXPECT_EQ(engine.request_inner(count_query()).error().text(), "connection stalled");
}

TEST_F(FramesTest, StopDuringAWaitEndsTheRequestAndJobsAreDeferred) {
  auto engine = make_engine();
  int ran = 0;
  // This runs when the request goes out, so both commands are already queued when the engine
  // starts to wait: first the job, then the stop. No answer is pushed, and it is the stop that
  // ends the request.
  attach(engine, [&](const v1::ClientFrame&, FakeLink&) {
    commands->send(commands::RunJob{[&](Engine&) { ++ran; }});
    commands->send(commands::Stop{});
  });
  auto answer = engine.request_inner(count_query());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text(), "closed");
  // The job was taken from the queue but not run, because a job started inside a wait could use
  // the engine in the middle of a request. It is kept in deferred_jobs until the explicit call
  // below runs it.
  EXPECT_EQ(ran, 0);
  ASSERT_EQ(engine.loop().deferred_jobs.size(), 1u);
  engine.run_deferred_jobs();
  EXPECT_EQ(ran, 1);
}

TEST_F(FramesTest, ReloadInsideAWaitIsDeferredUntilTheWaitEnds) {
  auto engine = make_engine();
  bool deferred = false;
  attach(engine, [&](const v1::ClientFrame& f, FakeLink& l) {
    // The server runs inside request_inner, so this reload arrives while a request is open. It
    // reports success although the work is only marked as pending.
    ASSERT_TRUE(engine.reload().has_value());
    // The flag is copied here, inside the wait, because its value after the request has ended
    // would no longer show that the reload was put off.
    deferred = engine.loop().reload_pending;
    auto a = answer_to(f);
    a.mutable_keys_count();
    l.push(a);
  });
  ASSERT_TRUE(engine.request_inner(count_query()).has_value());
  EXPECT_TRUE(deferred);
}

TEST_F(FramesTest, PongsRecordTheRoundTripAndEndAProbe) {
  auto engine = make_engine();
  attach(engine);
  {
    // The probe state is held only within this block, so the handle is gone before on_frame
    // updates the same probe.
    auto probe = holders->probe.state();
    probe->ping_sent_ms = clock.wall_ms() - 100;
    probe->outstanding_since = clock.monotonic();
  }
  struct Case {
    std::int64_t client_time_ms;
    std::uint32_t rtt;
    bool outstanding;
  };
  // A pong from before the probe ping leaves it waiting; clock skew records 0.
  const std::vector<Case> cases = {
      {clock.wall_ms() - 250, 250, true},
      {clock.wall_ms() + 1000, 0, false},
  };
  // Both cases share one probe, so their order matters. The first pong was stamped 250 ms ago,
  // before the ping of 100 ms ago: it gives a round trip of 250 but leaves the probe open. The
  // second is stamped 1000 ms ahead, so the difference would be -1000; it is recorded as 0, and
  // the probe ends.
  for (const auto& c : cases) {
    v1::ServerFrame pong;
    pong.mutable_pong()->set_client_time_ms(c.client_time_ms);
    ASSERT_TRUE(engine.on_frame(pong).has_value());
    auto probe = holders->probe.state();
    EXPECT_EQ(probe->rtt_ms, c.rtt);
    EXPECT_EQ(probe->last_pong_at, clock.monotonic());
    EXPECT_EQ(probe->outstanding_since.has_value(), c.outstanding);
  }
}

TEST_F(FramesTest, DeviceLayerHooks) {
  std::vector<std::string> changed, stale;
  int reloads = 0;
  bool fail = false;
  // The callback fills in the device hooks before the engine is built from the parts.
  auto engine = make_engine(nullptr, [&](EngineParts& parts) {
    parts.device_list_changed = [&](Engine&, store::Store&,
                                    const std::string& user) -> std::expected<void, EngineError> {
      // The call is recorded before the chosen failure, so a failed attempt shows up in the list
      // as well.
      changed.push_back(user);
      if (fail) return std::unexpected(EngineError(store::StoreError::database("full")));
      return {};
    };
    parts.mark_stale = [&](Engine&, const std::string& user) -> std::expected<void, EngineError> {
      stale.push_back(user);
      return {};
    };
    parts.on_reload = [&](Engine&) { ++reloads; };
  });
  FakeLink* link = attach(engine);
  v1::InboxEvent event;
  event.mutable_device_list_changed()->set_user_id("peer");
  // A failing device layer stores nothing: neither the position nor an acknowledgement.
  fail = true;
  EXPECT_FALSE(engine.on_frame(event_frame(1, event)).has_value());
  EXPECT_EQ(stored_last_seq(), 0u);
  EXPECT_TRUE(acks(link->sent).empty());
  fail = false;
  // The failed attempt left the position at 0, so the same number 1 is accepted again rather than
  // dropped as a repeat. The hook has then run twice, hence two entries for one event.
  ASSERT_TRUE(engine.on_frame(event_frame(1, event)).has_value());
  EXPECT_EQ(changed, (std::vector<std::string>{"peer", "peer"}));
  EXPECT_EQ(stored_last_seq(), 1u);
  EXPECT_EQ(acks(link->sent), (std::vector<std::uint64_t>{1}));

  ASSERT_TRUE(engine.on_command(commands::MarkStale{"peer"}).has_value());
  EXPECT_EQ(stale, std::vector<std::string>{"peer"});
  // With the hook present the command goes to it alone, and no device check is left in the engine.
  EXPECT_TRUE(engine.device_checks().empty());

  // No request is open here, so the reload hook runs at once, unlike a reload made during a wait.
  ASSERT_TRUE(engine.reload().has_value());
  EXPECT_EQ(reloads, 1);
}

// A change of the account's own device list sends the chat settings that a new own device
// would miss (timers of one-to-one chats, screenshot blocks) and marks the outbox due, in
// the transaction of the event; a peer's change and a failed transaction queue nothing.
TEST_F(FramesTest, AnOwnDeviceListChangeQueuesTheChatSettingsForTheOwnDevices) {
  bool fail = false;
  auto engine = make_engine(nullptr, [&](EngineParts& parts) {
    parts.device_list_changed = [&](Engine&, store::Store&,
                                    const std::string&) -> std::expected<void, EngineError> {
      if (fail) return std::unexpected(EngineError::protocol_error("layer failed"));
      return {};
    };
  });
  const std::string group = "g:" + std::string(32, 'a');
  {
    auto db = shared->db();
    ASSERT_TRUE(store::chats(*db).set_timer("alice", 3600, 2, true));
    ASSERT_TRUE(store::chats(*db).set_secure("bob", true));
    ASSERT_TRUE(store::chats(*db).set_timer(group, 60, 1, false));
    ASSERT_TRUE(store::chats(*db).ensure("carol"));  // nothing to tell
  }
  attach(engine);
  // Walks the whole outbox by cursor and decodes each row. A failed query ends the loop condition,
  // an empty result means no rows are left, and moving the cursor to the row just read keeps it
  // from being returned again. Each row must be addressed to the account itself.
  auto queued = [&] {
    std::vector<v1::ChatStateSync> out;
    auto db = shared->db();
    std::int64_t cursor = 0;
    while (auto row = store::outbox(*db).query(store::OutboxWalk::next_any, cursor)) {
      if (!*row) break;
      cursor = (*row)->n;
      EXPECT_EQ((*row)->item.peer_user_id, kUser);
      auto content = proto::decode<v1::Content>(std::span<const std::uint8_t>((*row)->item.content));
      EXPECT_TRUE(content && content->has_chat_state_sync());
      if (content) out.push_back(content->chat_state_sync());
    }
    return out;
  };
  v1::InboxEvent peer;
  peer.mutable_device_list_changed()->set_user_id("peer");
  v1::InboxEvent own;
  own.mutable_device_list_changed()->set_user_id(kUser);
  // Cleared before each step, so that a true value afterwards can only come from the event under
  // test.
  engine.set_outbox_due(false);

  ASSERT_TRUE(engine.on_frame(event_frame(1, peer)));
  // A peer's change tries the rows held for want of its devices again.
  EXPECT_TRUE(engine.outbox_due());
  engine.set_outbox_due(false);
  fail = true;
  EXPECT_FALSE(engine.on_frame(event_frame(2, own)));
  EXPECT_TRUE(queued().empty());
  EXPECT_FALSE(engine.outbox_due());
  EXPECT_EQ(stored_last_seq(), 1u);

  fail = false;
  // Event 2 is delivered again with the same number, as its failed transaction left the stored
  // position at 1.
  ASSERT_TRUE(engine.on_frame(event_frame(2, own)));
  EXPECT_TRUE(engine.outbox_due());
  EXPECT_EQ(stored_last_seq(), 2u);
  struct Want {
    std::string chat;  // a user id, or the group's chat id
    std::optional<std::uint32_t> timer;
    std::uint32_t version;
    bool secure;
  };
  // Alice's timer travels with its version, and Bob has only the screenshot block. The group has a
  // stored timer of 60 at version 1, yet its sync carries no timer and version 0, because group
  // timers are not sent this way. Carol has a row but no settings, so three syncs are expected for
  // four chats.
  const std::vector<Want> want = {
      {"alice", 3600, 2, false}, {"bob", std::nullopt, 0, true}, {group, std::nullopt, 0, false}};
  auto got = queued();
  ASSERT_EQ(got.size(), want.size());
  for (const auto& w : want) {
    // Entries are matched by chat, so the test doesn't depend on the order in which the rows were
    // queued.
    auto it = std::find_if(got.begin(), got.end(), [&](const v1::ChatStateSync& s) {
      return proto::chat_for_conversation(s.conversation()) == w.chat;
    });
    ASSERT_NE(it, got.end()) << w.chat;
    EXPECT_EQ(it->has_expires_in_s(), w.timer.has_value()) << w.chat;
    if (w.timer) {
      EXPECT_EQ(it->expires_in_s(), *w.timer) << w.chat;
    }
    EXPECT_EQ(it->expires_version(), w.version) << w.chat;
    // The field must be present even when its value is false, as it is for Alice.
    ASSERT_TRUE(it->has_block_screenshots()) << w.chat;
    EXPECT_EQ(it->block_screenshots(), w.secure) << w.chat;
    EXPECT_FALSE(it->has_muted() || it->has_pinned() || it->has_archived() || it->has_blocked())
        << w.chat;
  }
}

TEST_F(FramesTest, HelloChecksTheDeviceAndTakesTheHeartbeat) {
  struct Case {
    std::string user;
    std::uint32_t device;
    std::uint32_t ping;
    std::optional<std::chrono::milliseconds> heartbeat;  // none: the hello fails
  };
  // An offer of 40 s is cut to 20 s, 10 s is taken as it is, and 0 counts as no offer and gives 20
  // s. In the last two cases the device or the user differs, so the hello fails whatever interval
  // is offered.
  const std::vector<Case> cases = {
      {kUser, kDevice, 40, std::chrono::seconds(20)},
      {kUser, kDevice, 10, std::chrono::seconds(10)},
      {kUser, kDevice, 0, std::chrono::seconds(20)},
      {kUser, kDevice + 1, 10, std::nullopt},
      {"someone-else", kDevice, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    auto engine = make_engine();
    attach(engine, [&](const v1::ClientFrame& f, FakeLink& l) {
      EXPECT_EQ(f.hello().device_token(), "token");
      EXPECT_EQ(f.hello().client().platform(), "linux");
      auto a = answer_to(f);
      a.mutable_hello_ok()->set_user_id(c.user);
      a.mutable_hello_ok()->set_device_id(c.device);
      a.mutable_hello_ok()->set_ping_interval_s(c.ping);
      a.mutable_hello_ok()->set_inbox_head_seq(9);
      l.push(a);
    });
    auto said = engine.hello();
    if (!c.heartbeat) {
      ASSERT_FALSE(said.has_value());
      EXPECT_EQ(said.error().text(), "protocol: device token belongs to another device");
      continue;
    }
    ASSERT_TRUE(said.has_value()) << said.error().text();
    EXPECT_EQ(engine.loop().heartbeat_interval, *c.heartbeat);
    // The inbox head of 9 from the answer becomes the position the engine has to catch up to.
    EXPECT_EQ(engine.loop().catch_up_seq, 9u);
  }
}

TEST_F(FramesTest, HelloRefusalsAndUnexpectedAnswers) {
  auto engine = make_engine();
  attach(engine, [](const v1::ClientFrame& f, FakeLink& l) {
    auto a = answer_to(f);
    a.mutable_error()->set_code(v1::Error::Unauthorized);
    l.push(a);
  });
  EXPECT_TRUE(engine.hello().error().is(EngineErrorKind::token_rejected));

  // The same engine gets a new link after the refusal, so a rejected token doesn't keep it from
  // saying hello again.
  attach(engine, [](const v1::ClientFrame& f, FakeLink& l) {
    auto a = answer_to(f);
    auto* t = a.mutable_turn_credentials()->add_ice_servers();
    t->set_credential("secret-credential");
    l.push(a);
  });
  auto said = engine.hello();
  ASSERT_FALSE(said.has_value());
  // The unexpected answer is named by its kind; its contents never reach the text.
  EXPECT_EQ(said.error().text().rfind("protocol: unexpected hello reply ", 0), 0u);
  EXPECT_EQ(said.error().text().find("secret"), std::string::npos);
}

TEST_F(FramesTest, HelloGoesOnlyOverTlsOrToThisMachine) {
  auto engine = make_engine();
  FakeLink* link = attach(engine, ScriptedService(kUser, kDevice));
  link->safe = false;  // plain link to another host
  auto said = engine.hello();
  ASSERT_FALSE(said.has_value());
  EXPECT_TRUE(said.error().is_transport(net::TransportErrorKind::insecure));
  EXPECT_EQ(said.error().text(), "insecure: a token is sent only over TLS or to a loopback host");
  // The refusal has to come before the send. An error returned after the hello had gone out would
  // already have put the token on the plain link.
  EXPECT_TRUE(link->sent.empty());

  link = attach(engine, ScriptedService(kUser, kDevice));
  EXPECT_TRUE(engine.hello().has_value());
  ASSERT_EQ(link->sent.size(), 1u);
  EXPECT_TRUE(link->sent[0].has_hello());
}

}  // namespace
}  // namespace orlind::messenger::test
