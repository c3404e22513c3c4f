// The network id's normal form, the network-type and network-id changes the engine hears
// of, the server probe's reading, the detection parser and the push tokens' forms.
#include "messenger/features/network_state.h"

#include <gtest/gtest.h>

#include "messenger/engine_fakes.h"
#include "messenger/features/call_signals.h"
#include "messenger/features/push_tokens.h"
#include "store/tables.h"

namespace orlind::messenger::test {
namespace {

using std::chrono::milliseconds;

// Calls the network, probe, call-signal, detection and push-token helpers directly and compares
// their answers with fixed values. The plain cases push tables of raw strings through pure
// parsers. The fixture cases work on the shared state, the holders and the hand-moved clock that
// EngineTest supplies. Inside a fixture case each expected answer depends on what the earlier
// calls left behind, so the steps can't be reordered.
class NetworkStateTest : public EngineTest {};

// Characters are dropped before the length cap applies: 70 exclamation marks followed by 70
// letters still give 64 letters, while cutting first would leave nothing. The reserved words count
// only as the whole id, so "none1" stays.
TEST(NetworkIdForm, KeepsOnlyTheAllowedCharactersInLowerCase) {
  struct Case {
    std::string raw;
    std::optional<std::string> id;
  } cases[] = {
      {"  Home-WiFi_5G \t", "home-wifi_5g"},
      {"mobile:262-01", "mobile:262-01"},
      {"Caf\xc3\xa9 Net", "cafnet"},  // the accented letter and the inner space go
      {"a.b", "a.b"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"NONE", std::nullopt},
      {" Unknown ", std::nullopt},
      {"\xc3\xa9\xc3\xa9", std::nullopt},  // nothing kept
      {"none1", "none1"},
      {std::string(100, 'x'), std::string(64, 'x')},
      {std::string(70, '!') + std::string(70, 'Y'), std::string(64, 'y')},
  };
  for (const auto& c : cases) EXPECT_EQ(network_id_form(c.raw), c.id) << c.raw;
}

TEST_F(NetworkStateTest, OnlyRealChangesReachTheEngine) {
  shared = make_shared_state();
  auto first = change_network_type(holders->network, *shared, *media, 2);
  ASSERT_TRUE(first.has_value());  // the first type after open always counts
  EXPECT_EQ(first->previous, 0);
  EXPECT_EQ(first->current, 2);
  // Repeating the type already held gives no change, so the engine has nothing to react to.
  EXPECT_FALSE(change_network_type(holders->network, *shared, *media, 2).has_value());
  auto moved = change_network_type(holders->network, *shared, *media, 1);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->previous, 2);
  EXPECT_EQ(moved->current, 1);

  auto named = change_network_id(holders->network, " WiFi ");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->previous, std::nullopt);
  EXPECT_EQ(named->current, "wifi");
  // Raw spellings are compared in their normal form: "wifi" and "WIFI  " both equal the stored id.
  EXPECT_FALSE(change_network_id(holders->network, "wifi").has_value());
  EXPECT_FALSE(change_network_id(holders->network, "WIFI  ").has_value());
  // "unknown" has no normal form, so it clears the id and counts as a change. The empty string
  // after it also means no id, which by then is already the state.
  auto cleared = change_network_id(holders->network, "unknown");
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(cleared->previous, "wifi");
  EXPECT_EQ(cleared->current, std::nullopt);
  EXPECT_FALSE(change_network_id(holders->network, "").has_value());
  EXPECT_EQ(holders->network.id(), std::nullopt);
}

TEST_F(NetworkStateTest, TheProbeReportsItsPendingStartAndTheLastMeasurement) {
  shared = make_shared_state();
  holders->probe.state()->connections = 3;
  // The answer describes the state before this call: nothing was pending yet, so waiting_ms is
  // empty although the call itself marks a start. The next call sees that mark.
  auto first = start_probe(*shared, holders->probe);
  EXPECT_EQ(first.rtt_ms, std::nullopt);
  EXPECT_EQ(first.age_ms, std::nullopt);
  EXPECT_EQ(first.waiting_ms, std::nullopt);
  EXPECT_EQ(first.connects, 3u);

  clock.advance(milliseconds(250));
  auto second = start_probe(*shared, holders->probe);
  EXPECT_EQ(second.waiting_ms, 250u);  // the pending probe keeps its start

  // A pong arrived 40 ms after the pending start was cleared by it.
  {
    // Plays the part of the pong by hand: clears the pending start and records the arrival time
    // and the round trip. The handle ends with the block, before the next start_probe reads the
    // same state.
    auto p = holders->probe.state();
    p->outstanding_since.reset();
    p->last_pong_at = clock.monotonic();
    p->rtt_ms = 37;
  }
  clock.advance(milliseconds(1000));
  auto third = start_probe(*shared, holders->probe);
  // The round trip is repeated as recorded, while the age is worked out from the clock: 1000 ms
  // since last_pong_at.
  EXPECT_EQ(third.rtt_ms, 37u);
  EXPECT_EQ(third.age_ms, 1000u);
  EXPECT_EQ(third.waiting_ms, std::nullopt);
}

TEST_F(NetworkStateTest, CallSignalsOlderThanTheirLifeNeverReachTheOutbox) {
  auto engine = make_engine();
  CallSignalQueue calls;
  auto queue = [&](const std::string& peer) {
    store::OutboxItem item;
    item.peer_user_id = peer;
    calls.signals()->push_back(QueuedCallSignal{clock.monotonic(), std::move(item)});
  };
  // "late" is queued at 0 and "fresh" one millisecond before the life runs out. At the flush their
  // ages are exactly kCallSignalLife and 1 ms, so an age equal to the life already counts as too
  // old.
  queue("late");
  clock.advance(kCallSignalLife - milliseconds(1));
  queue("fresh");
  clock.advance(milliseconds(1));  // "late" is 15 s old now
  ASSERT_TRUE(flush_calls(engine, calls).has_value());
  // The flush empties the queue either way: an expired signal is dropped, not held for another
  // try.
  EXPECT_TRUE(calls.signals()->empty());
  std::vector<std::string> peers;
  std::int64_t cursor = 0;
  // Walks the outbox by row number, each query continuing from the last row seen, until an empty
  // row marks the end.
  while (true) {
    auto row = store::outbox(*shared->db()).query(store::OutboxWalk::next_any, cursor);
    ASSERT_TRUE(row.has_value());
    if (!*row) break;
    peers.push_back((*row)->item.peer_user_id);
    cursor = (*row)->n;
  }
  EXPECT_EQ(peers, std::vector<std::string>{"fresh"});
  EXPECT_TRUE(engine.outbox_due());
}

// An empty list and no list differ: well-formed JSON that names no blocks gives an empty list,
// malformed input gives nullopt. Unknown names and repeats are skipped with the order kept, but
// one element that is not a string refuses the whole array.
TEST(DetectedBlocks, ReadsArraysAndBlocksMembersAndRefusesTheRest) {
  using List = std::vector<std::string>;
  struct Case {
    std::string json;
    std::optional<List> blocks;
  } cases[] = {
      {R"({"blocks":["sni_block","x","sni_block","offline"],"other":1})",
       List{"sni_block", "offline"}},
      {R"( ["ip_drop"] )", List{"ip_drop"}},
      {R"({"verdict":"fine"})", List{}},
      {R"([])", List{}},
      {R"(["whitelist_mode","dns_poisoned","udp_blocked","doh_blocked","throttled",
          "freeze16","ip_reset"])",
       List{"whitelist_mode", "dns_poisoned", "udp_blocked", "doh_blocked", "throttled", "freeze16",
            "ip_reset"}},
      {"not json", std::nullopt},
      {R"(["ip_drop", 3])", std::nullopt},
      {R"({"blocks":"ip_drop"})", std::nullopt},
      {R"(["ip_drop"] trailing)", std::nullopt},
      {R"("ip_drop")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detected_blocks(c.json), c.blocks) << c.json;
}

TEST(PushTokenForms, TrimPushTokensAndCheckVoipTokens) {
  EXPECT_EQ(push_token_form(std::string("\xe2\x80\x83 tok \n")), "tok");  // Unicode space
  EXPECT_EQ(push_token_form(std::nullopt), "");
  // The fallback "x" tells an accepted empty token from a refusal, which would also look empty
  // with a fallback of "".
  EXPECT_EQ(voip_token_form(std::nullopt).value_or("x"), "");
  EXPECT_EQ(voip_token_form(std::string(" ABCdef09 ")).value_or(""), "abcdef09");
  EXPECT_TRUE(voip_token_form(std::string(200, 'F')).has_value());
  // One character over the 200 accepted above, a letter past f, a hex prefix and an inner space:
  // only the outer spaces are forgiven.
  for (const std::string& bad :
       {std::string(201, 'f'), std::string("abcg"), std::string("0x12"), std::string("12 34")}) {
    auto r = voip_token_form(bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().kind, MessengerErrorKind::invalid);
    EXPECT_EQ(r.error().detail, kBadVoipToken);
  }
}

}  // namespace
}  // namespace orlind::messenger::test
