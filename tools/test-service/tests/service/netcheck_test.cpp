// The network-check side of the service as the core's client uses it: the
// signed probe and server lists under the service's key, the probe of the
// service itself, and the report upload with a device token.
#include <gtest/gtest.h>

#include "account/net_report.h"
#include "net/dial_state.h"
#include "net/endpoints/server_list.h"
#include "net/netcheck/probe.h"
#include "support/raw_client.h"
#include "support/trusted_service.h"

namespace orlind::testsvc {
namespace {
using namespace std::chrono_literals;
namespace http = boost::beast::http;

// Fetches go through the same client functions the core uses, against the service's http and https
// addresses, and the hub is then inspected for what was kept.
class Netcheck : public TrustedServiceFixture {
 protected:
  static net::dial::HttpAgent agent() {
    net::dial::HttpConfig c;
    c.connect_timeout = 5s;
    c.overall_timeout = 5s;
    return net::dial::http_agent(c, {});
  }
};

TEST_F(Netcheck, ListsAreSignedWithTheServiceKey) {
  const std::string key = service().signing_key_base64();
  auto probes = net::endpoints::fetch_probe_list(agent(), {service().https_url()}, key, 0);
  ASSERT_TRUE(probes);
  ASSERT_EQ(probes->targets.size(), 1u);
  EXPECT_EQ(probes->targets[0].url, service().https_url());
  EXPECT_EQ(probes->targets[0].steps, net::netcheck::default_steps());

  net::ServerDirectory directory;
  // The list is fetched over http, but the entry it carries names the https address. A successful
  // fetch also fills the directory passed in, which is checked through its hints.
  auto servers =
      net::endpoints::fetch_server_list(agent(), {service().http_url()}, key, 0, 100, directory);
  ASSERT_TRUE(servers);
  ASSERT_EQ(servers->entries.size(), 1u);
  EXPECT_EQ(directory.hints.get().at(0).url, service().https_url());

  // A test may serve its own payload; another key verifies nothing.
  ASSERT_TRUE(service().set_document("/v1/probes", R"({"version":9,"issued_at":1})"));
  // The payload's version 9 is above the 8 passed here. It names no targets, and the fetch still
  // succeeds with an empty list, so an empty result is not an error.
  auto own = net::endpoints::fetch_probe_list(agent(), {service().http_url()}, key, 8);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->targets.empty());
  const std::string other = "O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik=";
  // The served document is unchanged and 0 was accepted for the earlier lists, so the key is what
  // makes this fetch fail.
  EXPECT_FALSE(net::endpoints::fetch_probe_list(agent(), {service().http_url()}, other, 0));
}

TEST_F(Netcheck, TheServiceAnswersEveryProbeStep) {
  net::netcheck::Target t{"own", service().https_url(), net::netcheck::default_steps()};
  auto r = net::netcheck::probe_one(t, {3000ms, 3000ms, 5000ms});
  // Checked before the loop, since a result with no steps would pass the loop without testing
  // anything.
  ASSERT_EQ(r.steps.size(), 6u);
  for (const auto& s : r.steps) {
    EXPECT_EQ(s.outcome, net::netcheck::Outcome::ok) << static_cast<int>(s.step) << " " << s.detail;
  }
  EXPECT_GT(r.blob_bytes, 65536u);
  // The size is in turn missing, not a number, too large and negative. Each must give status 400
  // instead of a blob.
  for (const char* bad : {"/v1/netcheck/blob", "/v1/netcheck/blob?size=x",
                          "/v1/netcheck/blob?size=99999999999", "/v1/netcheck/blob?size=-1"}) {
    EXPECT_EQ(testing::http_call(service(), false, http::verb::get, bad, "").status, 400u) << bad;
  }
}

TEST_F(Netcheck, ReportsNeedAValidDeviceToken) {
  auto creds = service().add_device("+15550009876");
  ASSERT_TRUE(creds);
  const std::vector<std::string> urls{service().http_url()};
  ASSERT_TRUE(account::send_net_report(agent(), urls, creds->device_token(), R"({"ok":true})"));

  // The body is valid JSON, so the token decides this refusal (401). The next call swaps the two:
  // a good token with a broken body gives 400.
  auto wrong = account::send_net_report(agent(), urls, "not-a-token", "{}");
  ASSERT_FALSE(wrong);
  // The whole text is compared, so rewording the client's error message breaks this test too.
  EXPECT_EQ(wrong.error().text(), "server error 401: Unauthorized netreport: HTTP 401");
  auto garbled = account::send_net_report(agent(), urls, creds->device_token(), "{not json");
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().text(), "server error 400: Unspecified netreport: HTTP 400");

  std::vector<std::string> reports;
  ASSERT_TRUE(service().inspect([&](const Hub& h) { reports = h.net_reports(); }));
  // Comparing the full list shows both that the first report was stored unchanged and that neither
  // refused one was added.
  EXPECT_EQ(reports, std::vector<std::string>{R"({"ok":true})"});
}

}  // namespace
}  // namespace orlind::testsvc
