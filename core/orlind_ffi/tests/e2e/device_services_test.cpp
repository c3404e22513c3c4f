// Push tokens, relay credentials, the network state and the release manifest of one
// messenger, opened through the product library against the test service.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;
using Token = std::optional<std::string>;

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class DeviceServices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    account = service.devices.at(0);
    MessengerConfig c;
    c.data_dir = dir.path().string();
    c.server_url = service.http_url;
    c.user_id = account.user_id;
    c.device_id = account.device_id;
    c.device_token = account.token;
    c.store_key = wire::Bytes(32, 0x42);
    c.phone = account.phone;
    c.signing_key = service.signing_key;
    c.app_version = "1.0.0+1";
    open_messenger(c, handle, events);
  }

  void TearDown() override {
    if (handle != 0) lib().release_messenger(std::exchange(handle, 0));
  }

  std::string address() const { return account.user_id + " " + std::to_string(account.device_id); }

  ServiceProcess service{{"+15550004001"}};
  ServiceDevice account;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

TEST_F(DeviceServices, PushTokensAreCheckedStoredAndRegisteredAgainAfterAReconnect) {
  // "yes <count>" once the service holds these tokens from at least `n` uploads.
  auto registered = [&](std::uint64_t n, const std::string& tokens) {
    return service.ask("registered " + address() + " " + std::to_string(n) + " " + tokens)
        .value_or("no answer");
  };
  auto count_of = [](const std::string& answer) {
    return answer.starts_with("yes ") ? std::stoull(answer.substr(4)) : 0;
  };

  ASSERT_TRUE(lib().call<fn::Messenger_set_push_token>(handle, Token("  push-1 \t")));
  EXPECT_TRUE(registered(1, "[push-1] []").starts_with("yes "));

  const std::string hex200(200, 'a');
  struct Case {
    std::string token;
    bool accepted;
  } cases[] = {
      {hex200, true},
      {hex200 + "b", false},  // 201 characters
      {"00ff" + std::string(196, '9'), true},
      {"abcg", false},     // a letter after f
      {"12 34", false},    // an inner space
      {" 0A1B2C ", true},  // trimmed and lower-cased
  };
  for (const auto& c : cases) {
    auto r = lib().call<fn::Messenger_set_voip_push_token>(handle, Token(c.token));
    EXPECT_EQ(r.has_value(), c.accepted) << c.token;
    if (!r) {
      ASSERT_TRUE(r.error().error.has_value()) << r.error().panic;
      EXPECT_EQ(r.error().error->kind, MessengerErrorKind::invalid);
      EXPECT_EQ(r.error().error->message,
                "invalid argument: voip token must be hex, at most 200 characters");
    }
  }
  // The last accepted value is what the service holds; the refused ones changed nothing.
  const auto before = registered(2, "[push-1] [0a1b2c]");
  ASSERT_TRUE(before.starts_with("yes ")) << before;

  // A new connection registers both again without any call.
  ASSERT_EQ(service.ask("drop " + address()), "ok");
  const auto again = registered(count_of(before) + 1, "[push-1] [0a1b2c]");
  EXPECT_TRUE(again.starts_with("yes ")) << again;

  // A cleared token is registered as the empty text.
  ASSERT_TRUE(lib().call<fn::Messenger_set_push_token>(handle, Token()));
  EXPECT_TRUE(registered(count_of(again) + 1, "[] [0a1b2c]").starts_with("yes "));

  // A closed messenger refuses tokens by name; a wake-up still answers.
  ASSERT_TRUE(lib().call<fn::Messenger_close>(handle));
  auto closed = lib().call<fn::Messenger_set_push_token>(handle, Token("x"));
  ASSERT_FALSE(closed.has_value());
  ASSERT_TRUE(closed.error().error.has_value());
  EXPECT_EQ(closed.error().error->kind, MessengerErrorKind::closed);
  EXPECT_EQ(closed.error().error->message, "messenger is closed");
  EXPECT_TRUE(lib().call<fn::Messenger_push_wake>(handle).has_value());
}

TEST_F(DeviceServices, RelayCredentialsAreCachedWhileTheyHoldAnHourAndRefreshedAfter) {
  auto turn_requests = [&] { return service.ask("turn-requests " + address()); };

  // Half an hour of life is too little to keep: every call asks the service.
  ASSERT_EQ(service.ask("turn 1800 0"), "ok");
  const auto before = wall_ms();
  auto first = lib().call<fn::Messenger_turn_credentials>(handle);
  ASSERT_TRUE(first.has_value()) << why(first);
  ASSERT_EQ(first->ice_servers.size(), 1u);  // the entry without URLs is dropped
  EXPECT_EQ(first->ice_servers[0].urls.size(), 2u);
  EXPECT_EQ(first->ice_servers[0].username, "relay-user");
  EXPECT_EQ(first->ice_servers[0].credential, "relay-secret");
  EXPECT_GE(first->expires_at_ms, before + 1800 * 1000);
  EXPECT_LE(first->expires_at_ms, wall_ms() + 1800 * 1000);
  ASSERT_TRUE(lib().call<fn::Messenger_turn_credentials>(handle));
  EXPECT_EQ(turn_requests(), "count 2");

  // Two hours are kept: the next call is answered from the cache, unchanged.
  ASSERT_EQ(service.ask("turn 7200 0"), "ok");
  auto fresh = lib().call<fn::Messenger_turn_credentials>(handle);
  ASSERT_TRUE(fresh.has_value()) << why(fresh);
  auto cached = lib().call<fn::Messenger_turn_credentials>(handle);
  ASSERT_TRUE(cached.has_value()) << why(cached);
  EXPECT_EQ(cached->expires_at_ms, fresh->expires_at_ms);
  EXPECT_EQ(turn_requests(), "count 3");
}

TEST_F(DeviceServices, RefusedRelayRequestsAnswerByTheServiceCode) {
  struct Case {
    std::string code;
    std::optional<MessengerErrorKind> kind;  // none: answered with an empty list
    std::string message;
  } cases[] = {
      {"3", std::nullopt, ""},
      {"9", MessengerErrorKind::invalid, "invalid argument: bots cannot make calls"},
      {"2", MessengerErrorKind::rate_limited, ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(service.ask("turn 600 " + c.code), "ok");
    const auto before = wall_ms();
    auto r = lib().call<fn::Messenger_turn_credentials>(handle);
    if (!c.kind) {
      ASSERT_TRUE(r.has_value()) << why(r);
      EXPECT_TRUE(r->ice_servers.empty());
      EXPECT_GE(r->expires_at_ms, before);
      EXPECT_LE(r->expires_at_ms, wall_ms());
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.code;
    ASSERT_TRUE(r.error().error.has_value()) << r.error().panic;
    EXPECT_EQ(r.error().error->kind, *c.kind) << c.code;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().error->message, c.message);
    }
  }
  // Nothing of that was cached: each call asked.
  EXPECT_EQ(service.ask("turn-requests " + address()), "count 3");
}

TEST_F(DeviceServices, TheReleaseManifestIsAnsweredOnlyWhenItsSignatureHolds) {
  const std::string plain = R"({"version":"2.0.0","build":90})";
  ASSERT_EQ(service.ask("manifest " + plain), "ok");
  EXPECT_EQ(lib().call<fn::Messenger_fetch_release_manifest>(handle).value_or(std::nullopt),
            std::optional<std::string>(plain));

  // An "r" member that is no route record leaves the payload as it is.
  const std::string with_r = R"({"version":"2.0.0","r":"AAAA"})";
  ASSERT_EQ(service.ask("manifest " + with_r), "ok");
  EXPECT_EQ(lib().call<fn::Messenger_fetch_release_manifest>(handle).value_or(std::nullopt),
            std::optional<std::string>(with_r));

  ASSERT_EQ(service.ask("tampered " + plain), "ok");
  auto tampered = lib().call<fn::Messenger_fetch_release_manifest>(handle);
  ASSERT_TRUE(tampered.has_value()) << why(tampered);
  EXPECT_EQ(*tampered, std::nullopt);
}

TEST_F(DeviceServices, ChangedKeysAreAcceptedOnlyForAnotherUser) {
  struct Case {
    std::string peer;
    bool accepted;
  } cases[] = {
      {"", false},
      {account.user_id, false},
      {"g:" + std::string(32, 'a'), false},
      {"g:", false},
      {"g", true},               // one character is no group chat id
      {"someone-unknown", true},  // a peer the store does not know: an empty key list
  };
  for (const auto& c : cases) {
    for (bool accept : {true, false}) {
      auto r = lib().call<fn::Messenger_accept_broken>(handle, c.peer, accept);
      EXPECT_EQ(r.has_value(), c.accepted) << c.peer << " " << accept;
      if (!r) {
        ASSERT_TRUE(r.error().error.has_value()) << r.error().panic;
        EXPECT_EQ(r.error().error->kind, MessengerErrorKind::invalid);
        EXPECT_EQ(r.error().error->message, "invalid argument: peer_user_id");
      }
    }
  }
  // A restore starts once; a second start finds it running.
  auto restore = lib().call<fn::Messenger_start_restore>(handle);
  ASSERT_TRUE(restore.has_value()) << why(restore);
  EXPECT_TRUE(*restore);
  auto again = lib().call<fn::Messenger_start_restore>(handle);
  ASSERT_TRUE(again.has_value()) << why(again);
  EXPECT_FALSE(*again);
}

TEST_F(DeviceServices, NetworkStateAndTheServerProbe) {
  // The first probe has nothing measured and nothing pending; the second sees the first
  // still pending or already answered by a pong.
  auto first = lib().call<fn::Messenger_probe_server>(handle);
  ASSERT_TRUE(first.has_value()) << why(first);
  EXPECT_EQ(first->waiting_ms, std::nullopt);
  // The engine pings at once; the pong's round trip shows in a later answer.
  bool measured = false;
  std::uint32_t connects = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!measured && std::chrono::steady_clock::now() < deadline) {
    auto again = lib().call<fn::Messenger_probe_server>(handle);
    ASSERT_TRUE(again.has_value());
    connects = again->connects;
    measured = again->rtt_ms.has_value() && again->age_ms.has_value();
    if (!measured) {
      ASSERT_TRUE(again->waiting_ms.has_value());
    }
  }
  EXPECT_TRUE(measured);
  EXPECT_EQ(connects, 1u);  // one connection since open

  // A detection is recorded only once the network has a name.
  const std::string blocks = R"({"blocks":["sni_block","no_such_class","sni_block","offline"]})";
  auto unnamed = lib().call<fn::Messenger_note_detect>(handle, service.http_url, blocks);
  ASSERT_TRUE(unnamed.has_value()) << why(unnamed);
  EXPECT_TRUE(unnamed->empty());
  ASSERT_TRUE(lib().call<fn::Messenger_set_network_type>(handle, NetworkType::wifi));
  ASSERT_TRUE(lib().call<fn::Messenger_set_network_id>(handle, std::string("  Home-WiFi_5G ")));
  auto noted = lib().call<fn::Messenger_note_detect>(handle, service.http_url + "///", blocks);
  ASSERT_TRUE(noted.has_value()) << why(noted);
  EXPECT_EQ(*noted, (std::vector<std::string>{"sni_block", "offline"}));
  auto bare = lib().call<fn::Messenger_note_detect>(handle, service.http_url,
                                                    std::string(R"( ["ip_drop"] )"));
  EXPECT_EQ(bare.value_or(std::vector<std::string>{}), std::vector<std::string>{"ip_drop"});
  for (const char* raw :
       {"not json", R"(["ip_drop", 3])", R"({"blocks":"ip_drop"})", R"(["ip_drop"] x)"}) {
    const std::string bad = raw;
    auto r = lib().call<fn::Messenger_note_detect>(handle, service.http_url, bad);
    ASSERT_TRUE(r.has_value()) << bad;
    EXPECT_TRUE(r->empty()) << bad;
  }
  // The engine keeps its connection through these changes.
  EXPECT_EQ(service.ask("connected " + address()), "yes");
}

}  // namespace
}  // namespace orlind::ffi::e2e
