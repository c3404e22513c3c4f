// The health checks of a path-probe pass against the loopback service: the median time
// and the load figure of a healthy server, no time for an unhealthy one or a hostile load
// value, and a target the dial limiter refuses left unmeasured.
#include <gtest/gtest.h>

#include "fixture.h"
#include "messenger/engine/path_probe.h"

namespace orlind::testsvc {
namespace {

class HealthProbe : public ServiceFixture {
 protected:
  messenger::ProbeTarget target(std::string url) { return {url, *net::PathSpec::from_url(url)}; }
};

TEST_F(HealthProbe, EachTargetIsMeasuredOverItsPath) {
  const struct {
    unsigned status;
    std::string load;
    bool measured;
    std::optional<std::uint8_t> figure;
  } cases[] = {
      {200, " +42 ", true, 42},
      {200, "", true, std::nullopt},
      {200, "101", true, std::nullopt},
      {200, "-3", true, std::nullopt},
      {200, "4\xc3\xa9", true, std::nullopt},
      {503, "7", false, std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(service().set_health(c.status, c.load));
    net::strategy::Limiter limiter;
    // The path names the service by address; the URL's own host is never resolved.
    auto node = target("http://node.invalid:" + std::to_string(service().plain_port()));
    node.path.addr = *orlind::net::IpAddress::parse("127.0.0.1");
    const auto samples = messenger::probe_targets({target(service().http_url()), node}, limiter);
    ASSERT_EQ(samples.size(), 2u);
    for (const auto& s : samples) {
      EXPECT_FALSE(s.skipped);
      EXPECT_EQ(s.rtt.has_value(), c.measured) << c.status << " " << c.load;
      EXPECT_EQ(s.load, c.figure) << c.load;
    }
  }
}

TEST_F(HealthProbe, ARefusedTargetIsSkippedAndAtMostFourAreChecked) {
  // Two attempts per path: the third and fourth target of the same path are refused, the
  // fifth is never looked at.
  net::strategy::Limiter limiter(2, std::chrono::seconds(3600));
  const auto t = target(service().http_url());
  const auto samples = messenger::probe_targets({t, t, t, t, t}, limiter);
  ASSERT_EQ(samples.size(), 4u);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].skipped, i >= 2) << i;
    EXPECT_EQ(samples[i].rtt.has_value(), i < 2) << i;
  }
}

}  // namespace
}  // namespace orlind::testsvc
