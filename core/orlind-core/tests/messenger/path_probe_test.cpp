// Path probing on the engine: a pass scores every endpoint it checked, a candidate that
// is clearly faster in two passes in a row is pre-opened and adopted, and a pre-open that
// fails or cannot be greeted leaves the live connection as it was.
#include "messenger/engine/path_probe.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "messenger/engine_fakes.h"
#include "net/routes/registry.h"

namespace orlind::messenger::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kB = "http://127.0.0.2:1";
const std::string kC = "http://127.0.0.3:1";

// A default-constructed Measure is a failed check without a load figure. The fake probe relies on
// that for an address that has no entry.
struct Measure {
  std::optional<int> rtt_ms;  // none: the check failed
  std::optional<std::uint8_t> load;
};

// Runs an engine whose network checks are replaced by a table of set figures. The fake probe is
// called off the test's thread, so mutex_ guards measures_ and seen_, which both sides touch. A
// test sets the figures with measure(), runs pass(), and calls receive_preopen() once a second win
// has started a connection.
class PathProbeTest : public EngineTest {
 protected:
  // Builds an engine that looks connected to the primary and has kB and kC as other endpoints,
  // with a probe pass already due.
  Engine probing_engine() {
    auto engine = make_engine(make_shared_state({}, {kB, kC}), [this](EngineParts& parts) {
      // The lambda reads the fixture's table at each call, so a test can change the figures
      // between two passes of the same engine.
      parts.probe = [this](const std::vector<ProbeTarget>& targets) {
        std::lock_guard lock(mutex_);
        std::vector<ProbeSample> out;
        for (const auto& t : targets) {
          seen_.push_back(t.url);
          // operator[] inserts an empty Measure for an address the test did not list, so that
          // endpoint fails its check. Tests that measure just the primary and kB get a failing kC
          // this way.
          const auto m = measures_[t.url];
          // The load is handed on even when there is no round-trip time, as with kC in the first
          // test, so the engine also sees a failed sample that carries a load.
          ProbeSample s{t.url, std::nullopt, m.load, false};
          if (m.rtt_ms) s.rtt = milliseconds(*m.rtt_ms);
          out.push_back(s);
        }
        return out;
      };
    });
    // No dial runs here, so the state of a connected engine is set by hand. With next_probe_at at
    // the present fake time, the first path_probe_step() starts a pass without any clock advance.
    engine.loop_for_tests().current_url = primary();
    engine.loop_for_tests().current_spec = *net::PathSpec::from_url(primary());
    engine.loop_for_tests().next_probe_at = clock.monotonic();
    return engine;
  }
  std::string primary() const { return shared->config().server_url; }
  // Replaces the whole table: an endpoint left out of the new map fails its check from the next
  // pass on.
  void measure(std::map<std::string, Measure> m) {
    std::lock_guard lock(mutex_);
    measures_ = std::move(m);
  }
  // Starts a pass and steps until its samples are taken in (a bounded wait for the thread).
  void pass(Engine& engine) {
    // The first step must start the pass and leave a receiver in probe_rx. If no pass is due, the
    // next assertion fails here and not later in a wait. A failed ASSERT leaves this helper but
    // not the calling test.
    ASSERT_TRUE(engine.path_probe_step().has_value());
    ASSERT_TRUE(engine.loop().probe_rx.has_value());
    // The limit uses the real clock because the probe thread runs in real time, while the fake
    // clock stands still during the loop. Times noted before a pass therefore still equal the
    // engine's times after it.
    const auto until = std::chrono::steady_clock::now() + seconds(10);
    while (engine.loop().probe_rx && std::chrono::steady_clock::now() < until) {
      ASSERT_TRUE(engine.path_probe_step().has_value());
      std::this_thread::yield();
    }
    ASSERT_FALSE(engine.loop().probe_rx.has_value());
  }
  // Ends when the pre-open slot is empty, which happens both on adoption and on failure. The
  // caller has to look at current_url to tell the two apart.
  void receive_preopen(Engine& engine) {
    const auto until = std::chrono::steady_clock::now() + seconds(10);
    while (engine.loop().preopen && std::chrono::steady_clock::now() < until) {
      ASSERT_TRUE(engine.path_probe_step().has_value());
      std::this_thread::yield();
    }
    ASSERT_FALSE(engine.loop().preopen.has_value());
  }
  // The result of get() is dereferenced without a check, so call this after a pass has recorded
  // its scores.
  const net::ScoreTable& table(const Engine& engine) {
    return *engine.loop().path_scores.get(std::nullopt);
  }

  std::mutex mutex_;
  std::map<std::string, Measure> measures_;
  std::vector<std::string> seen_;
};

TEST_F(PathProbeTest, APassScoresEndpointsAndASecondWinSwitchesOverTheLiveConnection) {
  auto engine = probing_engine();
  auto old = service_link();
  FakeLink* old_link = old.get();
  // The link now belongs to the engine, which may destroy it on the switch. The shared flag
  // outlives the link, so it can still be read afterwards.
  const auto old_closed = old->closed_flag;
  engine.set_link(std::move(old));
  // The current one 1000 ms; B 600 ms with load 25 (score 700, just 30 % better); C fails.
  measure({{primary(), {1000, std::nullopt}}, {kB, {600, 25}}, {kC, {std::nullopt, 9}}});
  const auto start = clock.monotonic();
  pass(engine);
  // The current endpoint is checked first, then the others in the order they were configured.
  EXPECT_EQ(seen_, (std::vector<std::string>{primary(), kB, kC}));
  // This is not the number of targets: the steps in NoPassWithoutOthersOrFromAPushedNode also
  // leave 3 here, though they start no probe at all.
  EXPECT_EQ(engine.loop().probe_rotation, 3u);
  const auto* b = engine.loop().path_scores.addr(std::nullopt, kB);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->rtt_ms, 600u);
  EXPECT_EQ(b->load, 25);
  const auto* c = engine.loop().path_scores.addr(std::nullopt, kC);
  ASSERT_TRUE(c);
  // A failed check still enters the table: it counts a failure and stamps last_probed, but leaves
  // the round-trip time empty.
  EXPECT_EQ(c->failures, 1u);
  EXPECT_FALSE(c->rtt_ms);
  EXPECT_EQ(c->last_probed, start);
  // One win merely marks kB as preferred. No pre-open starts yet, so a single lucky sample cannot
  // move the connection.
  EXPECT_EQ(table(engine).preferred, kB);
  EXPECT_TRUE(table(engine).marked);
  // A mark brings the confirming pass forward to 60 seconds; without one the wait is 600 seconds,
  // as the tests below expect.
  EXPECT_EQ(*engine.loop().next_probe_at - start, seconds(60));
  EXPECT_FALSE(engine.loop().preopen.has_value());

  // The confirming pass: pre-open B, greet it, and let the old connection go.
  clock.advance(seconds(60));
  // The link has to be queued before the pass, because the same pass that confirms kB also starts
  // the dial that takes it.
  dialer->links.push_back(service_link());
  pass(engine);
  // The mark is used up once the decision is made, so a later switch needs two new wins.
  EXPECT_FALSE(table(engine).preferred);
  ASSERT_TRUE(engine.loop().preopen.has_value());
  EXPECT_EQ(engine.loop().preopen->first, kB);
  receive_preopen(engine);
  // The switch has to reach the loop's address, the time of the last switch and the shared
  // endpoint list together. The switch time is what holds back the next change.
  EXPECT_EQ(engine.loop().current_url, kB);
  EXPECT_EQ(engine.loop().last_switch_at, clock.monotonic());
  EXPECT_EQ(shared->endpoints()->current(), kB);
  EXPECT_TRUE(*old_closed);
  EXPECT_TRUE(engine.online());
}

TEST_F(PathProbeTest, OnlyAClearGainMarksAndAConfirmationTooSoonAfterASwitchWaits) {
  // Two rules must hold: best * 100 <= current * 70, and a large enough gain in milliseconds. In
  // the second row 70,100 > 70,000 fails the first rule. In the third 6,500 <= 7,000 passes it,
  // but the small gain leaves kB unmarked.
  const struct {
    int current, best;
    bool marks;
  } cases[] = {
      {1000, 700, true},   // 70,000 <= 70,000
      {1000, 701, false},  // not 30 % better
      {100, 65, false},    // 35 % better but only 35 ms
  };
  for (const auto& c : cases) {
    // Each case gets a fresh engine, otherwise a mark from the case before would turn this win
    // into a confirmation.
    auto engine = probing_engine();
    measure({{primary(), {c.current, std::nullopt}}, {kB, {c.best, std::nullopt}}});
    pass(engine);
    EXPECT_EQ(table(engine).preferred.has_value(), c.marks) << c.current << " " << c.best;
  }
  // Two wins in a row five minutes after the last switch: decided, not started, unmarked.
  auto engine = probing_engine();
  engine.loop_for_tests().last_switch_at = clock.monotonic();
  // The first win comes 240 seconds after the switch and the second at 240 + 60 = 300, just when
  // the marked endpoint's next pass is due.
  clock.advance(seconds(240));
  measure({{primary(), {1000, std::nullopt}}, {kB, {100, std::nullopt}}});
  pass(engine);
  clock.advance(seconds(60));
  pass(engine);
  EXPECT_FALSE(engine.loop().preopen.has_value());
  EXPECT_FALSE(table(engine).preferred);
  // With the mark gone the pause returns to 600 seconds, so the refused switch is not tried again
  // each minute.
  EXPECT_EQ(*engine.loop().next_probe_at - clock.monotonic(), seconds(600));
}

TEST_F(PathProbeTest, NoPassWithoutOthersOrFromAPushedNode) {
  auto engine = make_engine();  // the primary alone
  engine.loop_for_tests().current_url = primary();
  engine.loop_for_tests().current_spec = *net::PathSpec::from_url(primary());
  engine.loop_for_tests().next_probe_at = clock.monotonic();
  ASSERT_TRUE(engine.path_probe_step().has_value());
  EXPECT_FALSE(engine.loop().probe_rx.has_value());
  // The due step is used up although nothing was probed: the rotation moves on and the next time
  // is set, so the engine does not come back to it on each step.
  EXPECT_EQ(engine.loop().probe_rotation, 3u);
  EXPECT_EQ(*engine.loop().next_probe_at - clock.monotonic(), seconds(600));

  // On a pushed node the engine does not probe away from it.
  auto on_node = probing_engine();
  // The registry now lists the primary's address under a node id, so the current connection counts
  // as a pushed node. kB and kC are still configured, so their absence cannot be what stops the
  // pass.
  on_node.shared().dial_state().registry().set({{"rt:0a0b0c0d0e0f", primary()}});
  ASSERT_TRUE(on_node.path_probe_step().has_value());
  EXPECT_FALSE(on_node.loop().probe_rx.has_value());
  EXPECT_EQ(on_node.loop().probe_rotation, 3u);
}

TEST_F(PathProbeTest, AFailedOrUngreetedPreOpenKeepsTheLiveConnection) {
  enum class Outcome { failed, unlisted, bad_greeting, rejected_token };
  for (auto outcome :
       {Outcome::failed, Outcome::unlisted, Outcome::bad_greeting, Outcome::rejected_token}) {
    auto engine = probing_engine();
    auto old = service_link();
    FakeLink* old_link = old.get();
    engine.set_link(std::move(old));
    // The unlisted address is neither the primary nor kB or kC. It gets the same bad greeting, but
    // its failure must not create a score entry.
    const std::string url = outcome == Outcome::unlisted ? "http://127.0.0.9:1" : kB;
    // The result is put into the channel by hand and before the step, so one step finds it waiting
    // and no dial thread is needed.
    auto [tx, rx] = util::channel<Preopened>();
    std::shared_ptr<bool> fresh_closed;
    if (outcome == Outcome::failed) {
      tx.send(std::unexpected(net::TransportError::closed()));
    } else {
      auto link =
          std::make_unique<FakeLink>(clock, [outcome](const v1::ClientFrame& f, FakeLink& l) {
            // Starts from the regular answer to the frame and then replaces its content, which
            // turns the answer to the hello into a refusal or a pong.
            auto answer = answer_to(f);
            if (outcome == Outcome::rejected_token)
              answer.mutable_error()->set_code(v1::Error::Unauthorized);
            else
              answer.mutable_pong();  // not an answer to a hello
            l.push(std::move(answer));
          });
      fresh_closed = link->closed_flag;
      Dialed d;
      d.link = std::move(link);
      d.base = *net::PathSpec::from_url(url);
      d.worked = d.base;
      tx.send(std::move(d));
    }
    engine.loop_for_tests().preopen.emplace(url, std::move(rx));
    // This single step takes the result and also greets the new link. A rejected token is passed
    // up to the caller; the other three outcomes end inside the step and leave it successful.
    auto r = engine.path_probe_step();
    EXPECT_EQ(r.has_value(), outcome != Outcome::rejected_token);
    if (!r) {
      EXPECT_TRUE(r.error().is(EngineErrorKind::token_rejected));
    }
    EXPECT_FALSE(engine.loop().preopen.has_value());
    EXPECT_EQ(engine.loop().current_url, primary());
    EXPECT_EQ(shared->endpoints()->current(), primary());
    EXPECT_FALSE(old_link->closed);
    // The pointer stays null for a failed dial, where no new link ever existed that could be
    // closed.
    if (fresh_closed) {
      EXPECT_TRUE(*fresh_closed);
    }
    const auto* a = engine.loop().path_scores.addr(std::nullopt, url);
    // An address without an entry counts as zero failures, which is what the unlisted case
    // expects.
    EXPECT_EQ(a ? a->failures : 0u, outcome == Outcome::unlisted ? 0u : 1u);
    // The live link still carries the session.
    old_link->sent.clear();
    // The frame has to arrive at the old link; its list was cleared just before, so the count of
    // one belongs to this frame alone.
    ASSERT_TRUE(engine.send_unanswered(v1::ClientFrame{}).has_value());
    EXPECT_EQ(old_link->sent.size(), 1u);
  }
}

// A command sent while a pre-opened connection is greeted runs that connection's waker. When
// the greeting fails and the live connection is kept, the next wait on the live one must
// still end at once, or the command waits there for the whole read time-out.
TEST_F(PathProbeTest, ACommandSentWhileAPreOpenFailsItsGreetingEndsTheNextWaitOnTheLiveLink) {
  auto engine = probing_engine();
  auto old = service_link();
  old->wakeable = true;
  FakeLink* old_link = old.get();
  engine.set_link(std::move(old));
  // The flag starts clear, so an early end of the wait below must come from the Wake command and
  // not from setting up the link.
  old_link->woken->store(false);
  auto fresh = std::make_unique<FakeLink>(clock, FakeLink::Server{});
  fresh->wakeable = true;
  // Sends the command in the middle of the greeting. The hello must already be in sent, because
  // the answer is built from its last frame.
  fresh->on_idle = [&](FakeLink& l) {
    commands->send(commands::Wake{});
    auto answer = answer_to(l.sent.back());
    answer.mutable_pong();  // not an answer to a hello
    l.push(std::move(answer));
  };
  Dialed d;
  d.link = std::move(fresh);
  d.base = *net::PathSpec::from_url(kB);
  d.worked = d.base;
  auto [tx, rx] = util::channel<Preopened>();
  tx.send(std::move(d));
  engine.loop_for_tests().preopen.emplace(kB, std::move(rx));
  ASSERT_TRUE(engine.path_probe_step().has_value());
  ASSERT_EQ(engine.loop().current_url, primary());
  const auto before = clock.monotonic();
  // A wait that runs out would move the fake clock forward, so an unchanged time shows that the
  // wake-up was carried over to the live link.
  auto frame = engine.next_frame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(clock.monotonic(), before) << "the wait on the live link ran its whole time-out";
}

TEST_F(PathProbeTest, AGreetingCountsTheConnectionAndRestartsAWaitingServerProbe) {
  for (bool waiting : {false, true}) {
    auto engine = make_engine();
    {
      // The inner block lets go of the probe state before the engine works on it in hello().
      auto p = holders->probe.state();
      p->last_pong_at = clock.monotonic();
      if (waiting) {
        p->outstanding_since = clock.monotonic();
        p->ping_sent_ms = 5;
      }
    }
    // Three seconds separate the old times from the new ones. Without the gap a start time that
    // was kept would look the same as one that was restarted.
    clock.advance(seconds(3));
    engine.set_link(service_link());
    ASSERT_TRUE(engine.hello().has_value());
    auto p = holders->probe.state();
    EXPECT_EQ(p->connections, 1u);
    EXPECT_FALSE(p->last_pong_at);
    // The greeting forgets the last pong in both cases, but it must not invent a waiting probe
    // where there was none. An existing one starts again from the present time, and its ping time
    // of 5 is replaced too.
    EXPECT_EQ(p->outstanding_since.has_value(), waiting);
    if (waiting) {
      EXPECT_EQ(*p->outstanding_since, clock.monotonic());
      EXPECT_EQ(p->ping_sent_ms, shared->now_ms());
    }
    // A waiting probe makes the next ping due at once.
    EXPECT_EQ(clock.boot() - engine.loop().last_heartbeat_at >= engine.loop().heartbeat_interval,
              waiting);
  }
}

// Blanks around the figure, one leading plus and leading zeros are accepted; a blank inside, a
// sign without digits or a control character is not. The twenty nines do not fit into 64 bits, so
// they show that an overflow gives no load and not a wrapped small number.
TEST(ProbeLoad, OnlyAPlainFigureUpToAHundredCounts) {
  const struct {
    std::string_view value;
    std::optional<std::uint8_t> load;
  } cases[] = {
      {"42", 42},
      {" +42\t", 42},
      {"0", 0},
      {"100", 100},
      {"101", std::nullopt},
      {"-1", std::nullopt},
      {"4 2", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"0042", 42},
      {"\xc3\xa9", std::nullopt},
      {"42\x01", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_load(c.value), c.load) << c.value;
}

}  // namespace
}  // namespace orlind::messenger::test
