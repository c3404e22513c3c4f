// The engine loop on a scripted service: back-off, rotation, keep-alive and
// the ends of connections.
#include <gtest/gtest.h>

#include "messenger/base/endpoint_rules.h"
#include "messenger/engine_fakes.h"
#include "util/expected.h"
#include "util/log_capture.h"

namespace orlind::messenger::test {
namespace {

using std::chrono::milliseconds;
using ms = std::vector<milliseconds>;

class LoopTest : public EngineTest {
 protected:
  // Records what the engine reports.
  void watch() {
    shared->listen([this](Event e) {
      if (auto* c = std::get_if<events::ConnectionChanged>(&e)) {
        connection_changes.push_back(c->connected);
        if (!c->connected) dropped_at.push_back(clock.boot());
      }
      if (std::holds_alternative<events::LoggedOut>(e)) ++logged_out;
    });
  }
  std::vector<bool> connection_changes;
  std::vector<util::BootTime> dropped_at;
  int logged_out = 0;
};

TEST_F(LoopTest, BackOffDoublesUpToItsLimit) {
  for (bool with_jitter : {false, true}) {
    jitter_max = with_jitter;
    wait->waits.clear();
    wait->max_waits = 7;
    auto engine = make_engine();
    engine.run_loop();
    const ms base{milliseconds(1000), milliseconds(2000), milliseconds(4000), milliseconds(8000),
                  milliseconds(15000), milliseconds(15000), milliseconds(15000)};
    ASSERT_EQ(wait->waits.size(), base.size());
    for (std::size_t i = 0; i < base.size(); ++i)
      EXPECT_EQ(wait->waits[i], with_jitter ? base[i] + base[i] / 4 : base[i]) << i;
  }
}

TEST_F(LoopTest, RealJitterStaysWithinAQuarter) {
  wait->max_waits = 30;
  auto state = make_shared_state();
  shared = state;
  auto [tx, rx] = util::channel<Command>();
  commands.emplace(std::move(tx));
  EngineParts parts;
  parts.dialer = dialer;
  parts.wait = wait;  // jitter left to the engine's own random source
  auto engine = Engine::create(shared, holders, media, std::move(rx),
                               account::DeviceCrypto::create(kUser, kDevice), parts);
  ASSERT_TRUE(engine.has_value());
  engine->run_loop();
  milliseconds base(1000);
  for (auto w : wait->waits) {
    EXPECT_GE(w, base);
    EXPECT_LE(w, base + base / 4);
    base = std::min(base * 2, milliseconds(15000));
  }
}

TEST_F(LoopTest, TwoEndpointsAreTriedInTurn) {
  wait->max_waits = 6;
  auto engine = make_engine(make_shared_state({}, {"ws://127.0.0.2:1/v1/ws"}));
  engine.run_loop();
  // Moving on to the other entry waits 1 s; a whole turn of the set backs off.
  EXPECT_EQ(wait->waits, (ms{milliseconds(1000), milliseconds(1000), milliseconds(1000),
                             milliseconds(2000), milliseconds(1000), milliseconds(4000)}));
  ASSERT_GE(dialer->requests.size(), 4u);
  EXPECT_EQ(dialer->requests[0].url, "ws://127.0.0.1:1/v1/ws");
  EXPECT_EQ(dialer->requests[1].url, "ws://127.0.0.2:1/v1/ws");
  EXPECT_EQ(dialer->requests[2].url, "ws://127.0.0.1:1/v1/ws");
  // The seventh attempt, at the first entry again, fails before the loop ends.
  auto endpoints = shared->endpoints();
  EXPECT_EQ(endpoints->stats.addr("ws://127.0.0.1:1/v1/ws").tcp_reset, 4u);
  EXPECT_EQ(endpoints->stats.addr("ws://127.0.0.2:1/v1/ws").tcp_reset, 3u);
}

TEST_F(LoopTest, RotationBookkeeping) {
  using namespace endpoint_rules;
  net::Endpoints set("a", {"b", "c"}, std::chrono::seconds(1800));
  const auto t0 = clock.monotonic();
  // A single loss after a long-lived link is not noted; a second within 900 s is.
  EXPECT_FALSE(repeated_loss(set, t0, milliseconds(900000)));
  EXPECT_TRUE(repeated_loss(set, t0 + milliseconds(899999), milliseconds(900000)));
  EXPECT_FALSE(repeated_loss(set, t0 + milliseconds(899999) + milliseconds(900000),
                             milliseconds(900000)));
  EXPECT_TRUE(rotate(set, t0));
  EXPECT_TRUE(rotate(set, t0));
  EXPECT_FALSE(rotate(set, t0));  // a whole turn: attempts start again
  EXPECT_EQ(set.current_index(), 0u);
  EXPECT_EQ(set.switches, 3u);
  // Back to the preferred entry, and to the remembered one when it fails.
  set.select(2);
  back_to_preferred(set);
  EXPECT_EQ(set.current_index(), 0u);
  EXPECT_TRUE(rotate(set, t0));
  EXPECT_EQ(set.current_index(), 2u);
  EXPECT_EQ(set.preferred_retry_at, t0 + milliseconds(1800000));
  EXPECT_EQ(preferred_due(set, t0 + milliseconds(1799999)), std::nullopt);
  EXPECT_EQ(preferred_due(set, t0 + milliseconds(1800000)), "a");
  // Kinds without a bucket count nothing; freezes count for the set too.
  count_failure(set, "a", net::FailureKind::paused);
  EXPECT_TRUE(set.stats.links().empty());
  count_failure(set, "a", net::FailureKind::freeze16k);
  EXPECT_EQ(set.stats.addr("a").freeze16k, 1u);
  EXPECT_EQ(set.freezes, 1u);
  // A one-entry set and an empty one never leave their entry.
  net::Endpoints one("", {});
  EXPECT_EQ(one.urls().size(), 1u);
  EXPECT_FALSE(rotate(one, t0));
  EXPECT_EQ(one.current_index(), 0u);
}

TEST_F(LoopTest, ConnectsGreetsPublishesAndKeepsAlive) {
  wait->max_waits = 1;
  dialer->links.push_back(service_link());
  auto engine = make_engine();
  watch();
  int idle = 0;
  auto* link = static_cast<FakeLink*>(dialer->links.front().get());
  link->on_idle = [&](FakeLink& l) {
    // About 65 s of a quiet session, then the service drops it.
    if (++idle == 325) l.fail(net::TransportError::closed());
  };
  engine.run_loop();
  EXPECT_EQ(connection_changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(service.uploads, 1);
  EXPECT_EQ(service.pings, 3);  // every 20 s
  EXPECT_FALSE(shared->connected.load());
  // The drop of a link that was up counts once; the retry failed and backed off.
  EXPECT_EQ(dialer->requests.size(), 2u);
  EXPECT_EQ(wait->waits, (ms{milliseconds(1000)}));
}

// A backlog that has arrived in a run of frames: each envelope is handled in turn with those
// behind it at hand, as many as the engine reads ahead and up to the first frame that is no
// envelope, and each is acknowledged after its own handling, in order.
TEST_F(LoopTest, AnEnvelopeIsHandledWithTheOnesBehindItAtHand) {
  wait->max_waits = 1;
  dialer->links.push_back(service_link());
  auto* link = static_cast<FakeLink*>(dialer->links.front().get());
  link->ready_ahead = true;
  const std::uint64_t n = Engine::kFramesAhead + 3;
  std::vector<std::string> handled;
  std::vector<std::uint64_t> acked;
  auto engine = make_engine(nullptr, [&](EngineParts& parts) {
    parts.on_envelope = [&](Engine& e, const v1::InboxEvent& event, std::uint64_t seq,
                            std::int64_t) -> std::expected<std::vector<Event>, EngineError> {
      EXPECT_EQ(e.last_seq(), seq - 1);
      std::string line = event.envelope().ciphertext() + ">";
      for (const auto& ahead : e.envelopes_ahead()) line += " " + ahead.ciphertext();
      handled.push_back(line);
      return std::vector<Event>{};
    };
  });
  int idle = 0;
  link->on_idle = [&](FakeLink& l) {
    // Once greeted, the backlog arrives at once; once it is handled, the service drops.
    if (++idle == 1) {
      for (std::uint64_t seq = 1; seq <= n; ++seq) {
        v1::InboxEvent event;
        event.mutable_envelope()->set_ciphertext("c" + std::to_string(seq));
        l.push(event_frame(seq, event));
      }
      l.push(event_frame(n + 1));  // not an envelope
      return;
    }
    acked = acks(l.sent);
    l.fail(net::TransportError::closed());
  };
  engine.run_loop();
  std::vector<std::string> expected;
  std::vector<std::uint64_t> in_order;
  for (std::uint64_t seq = 1; seq <= n; ++seq) {
    std::string line = "c" + std::to_string(seq) + ">";
    for (std::uint64_t a = seq + 1; a <= std::min(n, seq + Engine::kFramesAhead); ++a)
      line += " c" + std::to_string(a);
    expected.push_back(line);
    in_order.push_back(seq);
  }
  in_order.push_back(n + 1);
  EXPECT_EQ(handled, expected);
  EXPECT_EQ(acked, in_order);
}

TEST_F(LoopTest, SilenceEndsTheConnectionAfterTwoHeartbeatsAndTheGrace) {
  wait->max_waits = 0;
  service.answer_pings = false;
  dialer->links.push_back(service_link());
  auto engine = make_engine();
  watch();
  const auto start = clock.boot();
  engine.run_loop();
  ASSERT_EQ(dropped_at.size(), 1u);
  const auto silent = dropped_at[0] - start;
  EXPECT_GT(silent, milliseconds(60000));
  EXPECT_LE(silent, milliseconds(60400));
  EXPECT_EQ(shared->endpoints()->freezes, 1u);  // a stall is noted against the path
}

TEST_F(LoopTest, PushWakeProbesTheLinkAndAQuietOneEnds) {
  wait->max_waits = 0;
  service.answer_pings = false;
  dialer->links.push_back(service_link());
  auto engine = make_engine();
  watch();
  int idle = 0;
  static_cast<FakeLink*>(dialer->links.front().get())->on_idle = [&](FakeLink&) {
    if (++idle == 15) commands->send(commands::PushWake{});  // 3 s in
  };
  const auto start = clock.boot();
  engine.run_loop();
  ASSERT_EQ(dropped_at.size(), 1u);
  // The heartbeat goes out at once, and 4 s without a frame end the link.
  EXPECT_GE(service.pings, 1);
  EXPECT_LT(dropped_at[0] - start, milliseconds(8000));
}

TEST_F(LoopTest, TerminalAndSpecialEnds) {
  struct Case {
    const char* name;
    net::TransportError error;
    std::optional<milliseconds> wait;  // none: the loop ends
    int logged_out;
  };
  const std::vector<Case> cases = {
      {"replaced", net::TransportError::replaced(), milliseconds(15000), 0},
      {"update", net::TransportError::update_required(), milliseconds(600000), 0},
      {"revoked", net::TransportError::revoked(), std::nullopt, 1},
  };
  for (const auto& c : cases) {
    wait->waits.clear();
    wait->max_waits = 1;
    connection_changes.clear();
    logged_out = 0;
    dialer->requests.clear();
    dialer->links.push_back(service_link());
    static_cast<FakeLink*>(dialer->links.front().get())->on_idle = [&](FakeLink& l) {
      l.fail(c.error);
      l.on_idle = nullptr;
    };
    auto engine = make_engine();
    watch();
    engine.run_loop();
    EXPECT_EQ(logged_out, c.logged_out) << c.name;
    if (c.wait) {
      EXPECT_EQ(wait->waits, ms{*c.wait}) << c.name;
      ASSERT_EQ(dialer->requests.size(), 2u) << c.name;
      EXPECT_EQ(dialer->requests[1].url, dialer->requests[0].url) << c.name;
    } else {
      EXPECT_TRUE(wait->waits.empty()) << c.name;
      EXPECT_EQ(dialer->requests.size(), 1u) << c.name;
    }
  }
}

TEST_F(LoopTest, EveryEndIsLoggedWithItsPathAndALossCarriesWhy) {
  util::testing::LogCapture log;
  wait->max_waits = 2;
  auto insecure = service_link();
  insecure->safe = false;
  dialer->links.push_back(std::move(insecure));
  dialer->links.push_back(service_link());
  static_cast<FakeLink*>(dialer->links.back().get())->on_idle = [](FakeLink& l) {
    l.fail(net::TransportError::malformed_frame("truncated at field 3"));
    l.on_idle = nullptr;
  };
  auto engine = make_engine();
  std::vector<events::ConnectionChanged> changes;
  shared->listen([&](Event e) {
    if (auto* c = std::get_if<events::ConnectionChanged>(&e)) changes.push_back(*c);
  });
  engine.run_loop();

  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[0].connected);
  EXPECT_FALSE(changes[0].failure);
  EXPECT_FALSE(changes[1].connected);
  EXPECT_EQ(changes[1].failure, EngineErrorKind::transport);
  EXPECT_EQ(changes[1].failure_text, "malformed server frame: truncated at field 3");
  EXPECT_EQ(
      log.lines(),
      (std::vector<std::string>{
          "[engine] warn: connecting to ws://127.0.0.1:1/v1/ws failed: insecure: a token is "
          "sent only over TLS or to a loopback host",
          "[engine] warn: connection to ws://127.0.0.1:1/v1/ws ended: malformed server frame: "
          "truncated at field 3",
          "[engine] warn: connecting to ws://127.0.0.1:1/v1/ws failed: connection failed: "
          "connection refused"}));
}

TEST_F(LoopTest, WakeShortensALongBackOff) {
  wait->max_waits = 7;
  wait->before_wait = [&](std::size_t n) {
    if (n == 5) commands->send(commands::Wake{});
  };
  auto engine = make_engine();
  engine.run_loop();
  // The fifth wait was 15 s; the wake cuts it to 1 s after it began.
  EXPECT_EQ(wait->waits, (ms{milliseconds(1000), milliseconds(2000), milliseconds(4000),
                             milliseconds(8000), milliseconds(15000), milliseconds(1000),
                             milliseconds(15000)}));
}

TEST_F(LoopTest, ReconnectingCommandsEndTheWaitAndResetTheBackOff) {
  wait->max_waits = 6;
  wait->before_wait = [&](std::size_t n) {
    if (n == 4) commands->send(commands::NetworkTypeChanged{2, 3});
  };
  auto engine = make_engine();
  engine.run_loop();
  EXPECT_EQ(wait->waits, (ms{milliseconds(1000), milliseconds(2000), milliseconds(4000),
                             milliseconds(8000), milliseconds(1000), milliseconds(2000)}));
}

// A send's wake-up that lands while a later step of the pass waits for an answer is taken
// in by that wait, after the outbox had its turn. The pass must not then wait on the link:
// its wait lasts an hour here, and nothing else would end it.
TEST_F(LoopTest, ASendTakenInByALaterStepsRequestIsFlushedWithoutWaitingOnTheLink) {
  Timings timings;
  timings.poll = std::chrono::hours(1);
  wait->max_waits = 0;
  bool asked = false, answer_due = false;
  std::vector<util::MonoTime> flushes;
  auto link = std::make_unique<FakeLink>(clock, [&](const v1::ClientFrame& f, FakeLink& l) {
    if (f.has_keys_count_query() && asked) {
      // The send comes while this request waits; its answer arrives after it.
      commands->send(commands::Wake{});
      answer_due = true;
      return;
    }
    service(f, l);
  });
  link->wakeable = true;
  link->on_idle = [&](FakeLink& l) {
    if (answer_due) {
      answer_due = false;
      v1::ServerFrame answer;
      answer.set_request_id(l.sent.back().request_id());
      answer.mutable_keys_count()->set_one_time_keys(50);
      l.push(std::move(answer));
      return;
    }
    if (flushes.size() >= 2) l.fail(net::TransportError::closed());
  };
  dialer->links.push_back(std::move(link));
  auto engine = make_engine(make_shared_state(timings), [&](EngineParts& parts) {
    // The outbox's turn, taken as the outbox step takes it.
    parts.steps.push_back([&](Engine& e) -> std::expected<void, EngineError> {
      if (e.outbox_flush_due()) {
        flushes.push_back(clock.monotonic());
        e.set_outbox_due(false);
      }
      return {};
    });
    // A later step that asks the service something, once.
    parts.steps.push_back([&](Engine& e) -> std::expected<void, EngineError> {
      if (asked) return {};
      asked = true;
      v1::ClientFrame query;
      query.mutable_keys_count_query();
      auto answer = e.request_inner(std::move(query));
      ORLIND_TRY(answer);
      return {};
    });
  });
  engine.run_loop();
  ASSERT_EQ(flushes.size(), 2u);
  EXPECT_EQ(flushes[1], flushes[0]) << "the second flush waited for the link's read time-out";
}

TEST_F(LoopTest, CommandsDrainInOrderAndStopEndsTheDrain) {
  auto engine = make_engine();
  engine.set_outbox_due(false);
  for (int i = 0; i < 50; ++i) commands->send(commands::Wake{});
  auto polled = engine.poll_commands();
  ASSERT_TRUE(polled.has_value());
  EXPECT_FALSE(*polled);
  EXPECT_TRUE(engine.outbox_due());

  std::vector<int> ran;
  commands->send(commands::RunJob{[&](Engine&) { ran.push_back(1); }});
  commands->send(commands::Stop{});
  commands->send(commands::RunJob{[&](Engine&) { ran.push_back(2); }});
  polled = engine.poll_commands();
  ASSERT_TRUE(polled.has_value());
  EXPECT_TRUE(*polled);
  EXPECT_EQ(ran, std::vector<int>{1});

  commands.reset();  // every sender gone reads as a stop
  polled = engine.poll_commands();
  ASSERT_TRUE(polled.has_value());
  EXPECT_TRUE(*polled);
}

TEST_F(LoopTest, NetworkCommands) {
  auto engine = make_engine();
  EXPECT_TRUE(engine.on_command(commands::NetworkTypeChanged{2, 3}).has_value());  // offline
  engine.set_link(service_link());
  EXPECT_TRUE(engine.on_command(commands::NetworkTypeChanged{0, 3}).has_value());
  EXPECT_TRUE(engine.on_command(commands::NetworkTypeChanged{3, 1}).has_value());
  EXPECT_TRUE(engine.on_command(commands::NetworkTypeChanged{2, 3})
                  .error()
                  .is(EngineErrorKind::network_changed));
  EXPECT_TRUE(engine.on_command(commands::NetworkIdChanged{"wifi-a", std::nullopt}).has_value());
  EXPECT_TRUE(engine.on_command(commands::NetworkIdChanged{"wifi-a", "wifi-b"})
                  .error()
                  .is(EngineErrorKind::network_changed));
  // From none to a network while connected: this path is remembered as working there.
  shared->connected.store(true);
  engine.loop_for_tests().current_url = shared->server_url();
  ASSERT_TRUE(engine.on_command(commands::NetworkIdChanged{std::nullopt, "wifi-a"}).has_value());
  auto db = shared->db();
  auto record = db->net_path("wifi-a");
  ASSERT_TRUE(record.has_value() && record->has_value());
  EXPECT_EQ((*record)->path, shared->config().server_url);
}

}  // namespace
}  // namespace orlind::messenger::test
