// The network bodies' records: what crosses for each core result, and the
// answers that need no network at all.
#include <gtest/gtest.h>

#include <limits>

#include "api/bodies.h"
#include "api/net_wire.h"

namespace orlind::ffi {
namespace {

// Thirteen targets go in and twelve answers come back in the order given, so id11 is the last and
// id12 is dropped without an error. The "nope" scheme ends each checked probe in one failed dns
// step.
TEST(NetBodies, NetCheckProbesTwelveAndConvertsTheirSteps) {
  fn::netcheck_net_check call;
  for (int i = 0; i < 13; ++i) {
    call.a0.push_back({"id" + std::to_string(i), "nope://" + std::to_string(i), {}, "", ""});
  }
  auto out = fn::body(call);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 12u);
  EXPECT_EQ((*out)[11].id, "id11");
  ASSERT_EQ((*out)[0].steps.size(), 1u);
  EXPECT_EQ((*out)[0].steps[0].step, NetStep::dns);
  EXPECT_EQ((*out)[0].steps[0].outcome, NetOutcome::failed);
  EXPECT_EQ((*out)[0].steps[0].detail, "bad url");
  // No targets is a valid request and answers an empty list.
  EXPECT_TRUE(fn::body(*std::make_unique<fn::netcheck_net_check>())->empty());
}

TEST(NetBodies, CountsSaturateAndVersionsClamp) {
  using net::netcheck::Outcome;
  using net::netcheck::Step;
  // 5,000,000,000 ms does not fit 32 bits. The conversion must stop at 4,294,967,295, where a
  // plain cast would wrap to 705,032,704.
  net::netcheck::TargetResult r{
      "a", "u", {{Step::blob, Outcome::stalled, 7, ""}}, 5'000'000'000ull, false};
  auto wire = net_wire::target_result(r);
  EXPECT_EQ(wire.elapsed_ms, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(wire.steps[0].step, NetStep::blob);
  EXPECT_EQ(wire.steps[0].outcome, NetOutcome::stalled);

  // The unsigned 64-bit maximum would turn into -1 in a plain cast to signed, so the version
  // clamps instead. The negative issue time passes unchanged.
  net::endpoints::AcceptedServers servers{std::numeric_limits<std::uint64_t>::max(), -3, {}};
  servers.entries.resize(2);
  servers.entries[0].url = "https://a.test";
  servers.entries[0].weight = 2;
  // The repeated url must survive in both urls and hints. This entry leaves its weight unset, so
  // its hint has no weight key at all.
  servers.entries[1].url = "https://a.test";
  auto list = net_wire::server_list(servers);
  EXPECT_EQ(list.version, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(list.issued_at, -3);
  EXPECT_EQ(list.urls, (std::vector<std::string>{"https://a.test", "https://a.test"}));
  EXPECT_EQ(list.hints, R"([{"url":"https://a.test","weight":2},{"url":"https://a.test"}])");
  EXPECT_EQ(net_wire::server_list({1, 0, {}}).hints, "[]");

  net::netcheck::ProbeList probes;
  // An absent detect section crosses as an empty string, while one that is present but empty
  // crosses as JSON with all its keys.
  probes.version = 7;
  EXPECT_EQ(net_wire::probe_list(probes).detect, "");
  probes.detect.emplace();
  EXPECT_EQ(net_wire::probe_list(probes).detect,
            R"({"control_home":[],"control_foreign":[],"neutral_sni":"","stun":[]})");
}

TEST(NetBodies, AnswersWithoutAnyAddress) {
  fn::netcheck_send_net_report report{{}, "token", "{}"};
  auto sent = fn::body(report);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text, "network error: no address");

  // A bad url and broken JSON are not errors here: the answer is still a well-formed object with
  // no blocks.
  fn::netcheck_net_detect detect{"not a url", "{bad", true};
  EXPECT_EQ(*fn::body(detect), R"({"blocks":[]})");

  // With no address to ask, the fetches succeed with an empty optional, unlike the report above,
  // which fails. The arrow steps through the outer result and has_value asks the inner one.
  fn::servers_fetch_server_list servers{{}, "key", 0};
  EXPECT_FALSE(fn::body(servers)->has_value());
  fn::netcheck_fetch_probe_list probes{{}, "key", 0};
  EXPECT_FALSE(fn::body(probes)->has_value());
  // An empty base and one of only spaces and a slash both count as no address.
  fn::servers_fetch_release_manifest manifest{{"", "  /"}};
  EXPECT_FALSE(fn::body(manifest)->has_value());
}

}  // namespace
}  // namespace orlind::ffi
