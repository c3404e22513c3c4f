// What an account sets at the local service and the service answers from its records (the
// handle, the discovery switch, the block list) is still there after the service restarts,
// as two real messengers opened again against it see it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "messenger/facade/account_service.h"
#include "messenger/facade/contacts.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/profiles.h"
#include "messenger/facade/safety.h"
#include "service.h"
#include "support/messenger_config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
namespace facade = messenger::facade;

// Opens a messenger for the given credentials on the given folder. A failed open is recorded as a
// test failure and gives null, so callers assert on the result before they use it.
std::unique_ptr<messenger::Messenger> open_for(const TestService& svc,
                                               const v1::DeviceCredentials& c,
                                               const std::filesystem::path& dir) {
  auto config = config_for(svc, c, dir);
  config.server_url = svc.http_url();  // the account calls go there
  auto m = messenger::Messenger::open(config, quick_options());
  EXPECT_TRUE(m.has_value()) << m.error().text();
  return m ? std::move(*m) : nullptr;
}

TEST(KeptAccount, HandleDiscoveryAndBlocksSurviveAServiceRestart) {
  test_support::TempDir root("orlind-kept-account");
  const std::filesystem::path state = root.path() / "service" / "state";
  const std::filesystem::path alice_dir = root.path() / "alice";
  const std::filesystem::path bob_dir = root.path() / "bob";
  std::filesystem::create_directories(alice_dir);
  std::filesystem::create_directories(bob_dir);
  // Each call starts a fresh service on the same state file, which is all that one run hands to
  // the next. A failed start gives null, so the caller asserts.
  auto start = [&] {
    Options o;
    o.state_file = state.string();
    auto svc = TestService::start(std::move(o));
    EXPECT_TRUE(svc) << svc.error().message;
    return svc ? std::move(*svc) : nullptr;
  };

  auto svc = start();
  ASSERT_TRUE(svc);
  auto alice_c = svc->add_device("+15550008101");
  auto bob_c = svc->add_device("+15550008102");
  // These credentials are used again after the restart without a second add_device, so the second
  // service has to know both devices from its state file.
  ASSERT_TRUE(alice_c && bob_c);
  {
    // The block closes over Alice's first messenger, so it is destroyed before the service it
    // talks to stops.
    auto alice = open_for(*svc, *alice_c, alice_dir);
    ASSERT_TRUE(alice);
    // Mixed case on purpose: the later checks ask for ALICE_7 and alice_7 and expect the spelling
    // Alice_7 back. The call can succeed and still carry a refusal, hence the separate test of ok.
    auto set = facade::set_handle(*alice, "Alice_7");
    ASSERT_TRUE(set && set->ok) << (set ? set->reason : set.error().text());
    // True means hidden here, as the lookup by number below shows.
    ASSERT_TRUE(facade::discovery(*alice, true));
    ASSERT_TRUE(facade::set_blocked(*alice, bob_c->user_id(), true));
  }
  // The old service is stopped and destroyed before the next one opens the same state file.
  svc->stop();
  svc.reset();

  svc = start();
  ASSERT_TRUE(svc);
  auto alice = open_for(*svc, *alice_c, alice_dir);
  // Bob's messenger opens for the first time here, on an empty folder, so it holds nothing from
  // before the restart.
  auto bob = open_for(*svc, *bob_c, bob_dir);
  ASSERT_TRUE(alice && bob);

  auto mine = facade::my_handle(*alice);
  ASSERT_TRUE(mine) << mine.error().text();
  EXPECT_EQ(*mine, "Alice_7");
  auto found = facade::lookup_handle(*bob, "ALICE_7");
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_TRUE(found->has_value()) << "another account's lookup finds the kept name";
  EXPECT_EQ((*found)->user_id, alice_c->user_id());
  EXPECT_EQ((*found)->handle, "Alice_7");
  auto check = facade::check_handle(*bob, "alice_7");
  ASSERT_TRUE(check) << check.error().text();
  EXPECT_FALSE(check->ok) << "the kept name is not free for anyone else";
  EXPECT_EQ(check->reason, "taken");

  // With no value the call asks for the switch instead of setting it, so the true below was kept
  // from the first run.
  auto hidden = facade::discovery(*alice, std::nullopt);
  ASSERT_TRUE(hidden) << hidden.error().text();
  EXPECT_TRUE(*hidden);
  auto matches = facade::lookup_contacts(*bob, {"+15550008101"});
  ASSERT_TRUE(matches) << matches.error().text();
  EXPECT_TRUE(matches->empty()) << "a hidden number stays hidden";

  auto blocked = facade::refresh_blocked(*alice);
  ASSERT_TRUE(blocked) << blocked.error().text();
  // Exactly one entry: the block was neither lost nor doubled.
  ASSERT_EQ(blocked->size(), 1u);
  EXPECT_EQ(blocked->front().user_id, bob_c->user_id());
}

}  // namespace
}  // namespace orlind::testsvc
