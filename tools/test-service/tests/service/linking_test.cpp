// Linking a further device against the service: the new device's ticket, QR text and
// wait, the approval that leaves a sealed provision, and what the new device refuses,
// cancels and revokes.
#include <gtest/gtest.h>

#include <future>

#include "account/accounts_client.h"
#include "account/link_provision.h"
#include "account/link_session.h"
#include "directory.pb.h"
#include "fixture.h"
#include "net/dial_state.h"

namespace orlind::testsvc {
namespace {

using account::accounts::AccountsClient;
using account::accounts::ApiError;
using namespace account::linking;

constexpr const char* kPhone = "+15550002222";
const WaitTimings kFast{std::chrono::milliseconds(1), std::chrono::milliseconds(5)};

class Linking : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto creds = service().add_device(kPhone, "phone");
    ASSERT_TRUE(creds);
    phone = *creds;
  }

  // What the approving device does: seal a provision for the code and post it.
  std::expected<v1::LinkApproved, ApiError> approve(const std::string& qr, std::string user_id,
                                                    std::string token = "") {
    auto code = parse_link_code(qr);
    EXPECT_TRUE(code);
    v1::LinkProvision p;
    p.set_version(1);
    p.set_user_id(std::move(user_id));
    p.set_phone_number(kPhone);
    auto* peer = p.add_peers();
    peer->set_user_id("@friend");
    peer->set_name("Friend");
    pad_provision(p);
    auto sealed = seal_provision(p, *code);
    EXPECT_TRUE(sealed);
    v1::LinkApproveRequest req;
    req.set_link_id(std::string(code->id.begin(), code->id.end()));
    req.set_name("laptop");
    req.set_provision(std::string(sealed->begin(), sealed->end()));
    return AccountsClient::create(service().http_url())
        .post_as<v1::LinkApproved>(token.empty() ? phone.device_token() : token,
                                   "/devices/link/approve", req);
  }

  bool revoked(std::uint32_t device_id) {
    bool out = false;
    EXPECT_TRUE(service().inspect([&](const Hub& hub) {
      const DeviceState* d = hub.device(Address{phone.user_id(), device_id});
      out = d != nullptr && d->revoked;
    }));
    return out;
  }

  std::uint64_t polls() {
    std::uint64_t n = 0;
    EXPECT_TRUE(service().inspect([&](const Hub& hub) { n = hub.link_polls(); }));
    return n;
  }

  v1::DeviceCredentials phone;
  // What the call interface keeps for its link sessions.
  net::DialState state;
  LinkedAccounts parked;
};

TEST_F(Linking, ApprovedLinkGivesTheNewDeviceItsCredentialsAndKeepsItsAccount) {
  auto session = LinkSession::start(service().http_url(), {}, state, parked);
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_GT((*session)->expires_at_ms(), 0);
  auto approved = approve((*session)->qr_text(), phone.user_id());
  ASSERT_TRUE(approved) << approved.error().text();

  auto linked = (*session)->wait(kFast);
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(linked->user_id, phone.user_id());
  EXPECT_EQ(linked->device_id, approved->device_id());
  EXPECT_NE(linked->device_id, phone.device_id());
  EXPECT_EQ(linked->provision.phone_number(), kPhone);
  ASSERT_EQ(linked->provision.peers_size(), 1);
  EXPECT_FALSE(revoked(linked->device_id));
  auto kept = parked.take(linked->device_token);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->pickle.empty());

  // The link is used up: a second wait finds it gone.
  auto again = (*session)->wait(kFast);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, LinkError::Kind::Expired);
}

TEST_F(Linking, AProvisionForAnotherAccountIsRefusedAndTheNewDeviceRevoked) {
  auto session = LinkSession::start(service().http_url(), {}, state, parked);
  ASSERT_TRUE(session);
  auto approved = approve((*session)->qr_text(), "@someone-else");
  ASSERT_TRUE(approved);
  auto linked = (*session)->wait(kFast);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().kind, LinkError::Kind::InvalidProvision);
  EXPECT_TRUE(revoked(approved->device_id()));
}

TEST_F(Linking, CancelBeforeOrDuringTheWait) {
  auto session = LinkSession::start(service().http_url(), {}, state, parked);
  ASSERT_TRUE(session);
  auto waiting = std::async(std::launch::async, [&] { return (*session)->wait(kFast); });
  // Bounded wait on the service having been polled, then cancel.
  ASSERT_TRUE(service().wait_until([](const Hub& hub) { return hub.link_polls() > 0; },
                                   std::chrono::seconds(10)));
  (*session)->cancel();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto got = waiting.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, LinkError::Kind::Cancelled);

  auto fresh = LinkSession::start(service().http_url(), {}, state, parked);
  ASSERT_TRUE(fresh);
  (*fresh)->cancel();
  const std::uint64_t before = polls();
  auto at_once = (*fresh)->wait(kFast);
  ASSERT_FALSE(at_once);
  EXPECT_EQ(at_once.error().kind, LinkError::Kind::Cancelled);
  EXPECT_EQ(polls(), before);  // no request was made
}

TEST_F(Linking, HostileCallsAreRefused) {
  auto session = LinkSession::start(service().http_url(), {}, state, parked);
  ASSERT_TRUE(session);
  // A wait with the right id and a wrong secret learns only that there is no such link.
  auto code = parse_link_code((*session)->qr_text());
  LinkSession forged(service().http_url(), code->id, crypto::SecretBytes(crypto::bytes_of("guess")),
                     0, state, parked);
  auto got = forged.wait(kFast);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, LinkError::Kind::Expired);

  // Approving without a valid token, or an unknown link.
  auto no_token = approve((*session)->qr_text(), phone.user_id(), "not-a-token");
  ASSERT_FALSE(no_token);
  EXPECT_EQ(no_token.error().status, 401);
  auto other = parse_link_code((*session)->qr_text());
  other->id.fill(7);
  v1::LinkApproveRequest req;
  req.set_link_id(std::string(other->id.begin(), other->id.end()));
  req.set_provision("x");
  auto missing = AccountsClient::create(service().http_url())
                     .post_as<v1::LinkApproved>(phone.device_token(), "/devices/link/approve", req);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, v1::Error::NotFound);

  // Revoking a device of another account, or one that is not there.
  auto stranger = service().add_device("+15550009999", "other");
  ASSERT_TRUE(stranger);
  auto refused = AccountsClient::create(service().http_url())
                     .revoke_device(phone.device_token(), stranger->device_id() + 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, v1::Error::NotFound);
}

TEST_F(Linking, DeviceListShowsTheAccountsDevicesUntilOneIsRevoked) {
  auto laptop = service().add_device(kPhone, "laptop");
  ASSERT_TRUE(laptop);
  auto client = AccountsClient::create(service().http_url());
  auto listed = client.list_devices(phone.device_token());
  ASSERT_TRUE(listed) << listed.error().text();
  ASSERT_EQ(listed->devices_size(), 2);
  EXPECT_EQ(listed->devices(0).device_id(), phone.device_id());
  EXPECT_TRUE(listed->devices(0).current());
  EXPECT_EQ(listed->devices(1).name(), "laptop");
  EXPECT_FALSE(listed->devices(1).current());
  EXPECT_GT(listed->devices(1).created_at_ms(), 0);

  ASSERT_TRUE(client.revoke_device(phone.device_token(), laptop->device_id()));
  listed = client.list_devices(phone.device_token());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->devices_size(), 1);
  // The revoked device's token no longer lists anything.
  auto refused = client.list_devices(laptop->device_token());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().signed_out());
}

TEST_F(Linking, StartFailsOverToTheNextBaseUrl) {
  auto session = LinkSession::start("http://127.0.0.1:1", {service().http_url()}, state, parked);
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ((*session)->base_url(), service().http_url());
}

}  // namespace
}  // namespace orlind::testsvc
