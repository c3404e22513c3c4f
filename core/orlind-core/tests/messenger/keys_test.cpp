// Key publication, push tokens and relay credentials against a scripted service.
#include <gtest/gtest.h>

#include "account/device_crypto.h"
#include "messenger/engine_fakes.h"
#include "messenger/engine/meta_values.h"

namespace orlind::messenger::test {
namespace {

class KeysTest : public EngineTest {
 protected:
  // Every link made here talks to the fixture's one scripted service, so its counters and recorded
  // uploads carry on across a change of link.
  FakeLink* attach(Engine& engine) {
    auto link = service_link();
    FakeLink* raw = link.get();
    engine.set_link(std::move(link));
    return raw;
  }
  // An engine that has published once, its fallback key `age` old.
  Engine published_engine(std::chrono::milliseconds age) {
    auto engine = make_engine();
    attach(engine);
    // An EXPECT is used because gtest's ASSERT macros return without a value and can't be used in
    // a function that returns an engine.
    EXPECT_TRUE(engine.publish_keys().has_value());
    // The first publication is wiped from the record, so uploads and uploaded[0] refer only to
    // what the test does next. The clock moves after publishing, which is what makes the fallback
    // key `age` old.
    service.uploads = 0;
    service.uploaded.clear();
    clock.advance(age);
    return engine;
  }
  bool meta_present(const char* key) {
    auto db = shared->db();
    return db->meta(key)->has_value();
  }
};

TEST_F(KeysTest, FirstPublicationUploadsWithoutCounting) {
  auto engine = make_engine();
  attach(engine);
  ASSERT_TRUE(engine.publish_keys().has_value());
  // A device that has never published knows that the service has no keys of its own, so it uploads
  // a full set of 50 without asking for the count.
  EXPECT_EQ(service.counts, 0);
  ASSERT_EQ(service.uploads, 1);
  EXPECT_EQ(service.uploaded[0].one_time_keys_size(), 50);
  EXPECT_TRUE(service.uploaded[0].has_fallback_key());
  EXPECT_TRUE(engine.loop().keys_published);
  EXPECT_TRUE(meta_present("keys_published"));
  EXPECT_TRUE(meta_present("keys_legacy_label"));
  auto db = shared->db();
  // The clock has not moved since the upload, so the stored rotation time can be compared exactly.
  EXPECT_EQ(static_cast<std::int64_t>(meta_u64(*db->meta("fallback_rotated_at"))),
            clock.wall_ms());
}

TEST_F(KeysTest, WhatIsUploadedFollowsTheCount) {
  using std::chrono::hours;
  struct Case {
    const char* name;
    std::uint32_t server_keys;
    bool server_fallback;
    std::chrono::milliseconds fallback_age;
    int uploads;
    int one_time;
    bool fallback;
  };
  // One-time keys are filled up to 50 once fewer than 10 remain: 9 left gives 50 - 9 = 41, while
  // 10 left gives none. The fallback key is replaced at seven days, not at six, or at any age when
  // the service no longer has it. The two decisions are independent, so an upload may carry just
  // one of the two kinds.
  const std::vector<Case> cases = {
      {"low keys, young fallback", 9, true, hours(24 * 6), 1, 41, false},
      {"enough keys, old fallback", 10, true, hours(24 * 7), 1, 0, true},
      {"enough keys, young fallback", 30, true, hours(1), 0, 0, false},
      {"service lost the fallback", 30, false, hours(1), 1, 0, true},
  };
  for (const auto& c : cases) {
    // A fresh service for each case, so keys and counters from the previous one don't carry over.
    service = ScriptedService{kUser, kDevice};
    auto engine = published_engine(c.fallback_age);
    service.one_time_keys = c.server_keys;
    service.has_fallback = c.server_fallback;
    const auto rotated_before = engine.loop().fallback_rotated_at;
    ASSERT_TRUE(engine.publish_keys().has_value()) << c.name;
    ASSERT_EQ(service.uploads, c.uploads) << c.name;
    // Without an upload the list is empty, and reading uploaded[0] below would be out of bounds.
    if (c.uploads == 0) continue;
    EXPECT_EQ(service.uploaded[0].one_time_keys_size(), c.one_time) << c.name;
    EXPECT_EQ(service.uploaded[0].has_fallback_key(), c.fallback) << c.name;
    // The rotation time must change exactly when a fallback key was uploaded. The clock has moved
    // on by the key's age, so a new time can't equal the old one by chance.
    EXPECT_EQ(engine.loop().fallback_rotated_at != rotated_before, c.fallback) << c.name;
  }
}

TEST_F(KeysTest, AFailedUploadOffersTheSameKeysAgain) {
  auto engine = make_engine();
  FakeLink* link = attach(engine);
  // The link records the frame and then reports the failure, so the test can see which keys were
  // offered even though the upload failed.
  link->send_error = net::TransportError::closed();
  EXPECT_FALSE(engine.publish_keys().has_value());
  ASSERT_FALSE(link->sent.empty());
  // Copied by value, because the link that holds the frame is replaced below.
  const auto first = link->sent.back().keys_upload();
  EXPECT_FALSE(engine.loop().keys_published);

  attach(engine);
  ASSERT_TRUE(engine.publish_keys().has_value());
  ASSERT_EQ(service.uploads, 1);
  ASSERT_EQ(service.uploaded[0].one_time_keys_size(), first.one_time_keys_size());
  // The serialized bytes are compared, so the second attempt must offer the same keys in the same
  // order. Fresh keys in the same number would fail.
  for (int i = 0; i < first.one_time_keys_size(); ++i)
    EXPECT_EQ(service.uploaded[0].one_time_keys(i).SerializeAsString(),
              first.one_time_keys(i).SerializeAsString());
}

TEST_F(KeysTest, AFailedRotationKeepsTheKeyTheServiceHandsOut) {
  // The service holds the fallback key published first; the week is over, so the next
  // publication rotates it.
  auto engine = published_engine(std::chrono::hours(24 * 7));
  // Taken before the rotation: this is the public key that a peer could already have received from
  // the service.
  const auto handed_out = engine.crypto().olm_account().fallback_key();
  ASSERT_TRUE(handed_out);

  // Two uploads of the rotated key are refused...
  std::vector<v1::KeysUpload> refused;
  engine.set_link(std::make_unique<FakeLink>(clock, [&](const v1::ClientFrame& f, FakeLink& l) {
    // Only uploads are refused. The count query still reaches the scripted service, so the engine
    // gets as far as deciding on a rotation.
    if (!f.has_keys_upload()) return service(f, l);
    refused.push_back(f.keys_upload());
    auto a = answer_to(f);
    a.mutable_error()->set_code(v1::Error::Internal);
    l.push(a);
  }));
  EXPECT_FALSE(engine.publish_keys().has_value());
  EXPECT_FALSE(engine.publish_keys().has_value());
  ASSERT_EQ(refused.size(), 2u);
  ASSERT_TRUE(refused[0].has_fallback_key());
  // ...and both offered the same new key, which the third attempt publishes.
  EXPECT_EQ(refused[1].fallback_key().SerializeAsString(),
            refused[0].fallback_key().SerializeAsString());
  attach(engine);
  ASSERT_TRUE(engine.publish_keys().has_value());
  // The two refused uploads were answered by the other link's server and never reached the
  // service, so the third attempt is the only one counted.
  ASSERT_EQ(service.uploads, 1);
  EXPECT_EQ(service.uploaded[0].fallback_key().SerializeAsString(),
            refused[0].fallback_key().SerializeAsString());

  // A peer that took the key handed out before the rotation still reaches this device.
  auto peer = account::DeviceCrypto::create("@peer", 7);
  // The peer opens its session with the old key and not with the one just published.
  auto session = peer.olm_account().create_outbound_session(engine.crypto().curve25519_key(),
                                                            handed_out->key);
  ASSERT_TRUE(session);
  const std::vector<std::uint8_t> hello{'h', 'i'};
  const auto first = session->encrypt(hello);
  // The first message of an outbound Olm session carries what the receiver needs to set up its
  // side. That works only if this account still has the private half of the old fallback key, so a
  // rotation must not discard it at once, even after repeated attempts.
  auto inbound = engine.crypto().olm_account().create_inbound_session(
      peer.curve25519_key(), std::span<const std::uint8_t>(first.bytes.data(), first.bytes.size()));
  EXPECT_TRUE(inbound.has_value());
}

TEST_F(KeysTest, RefusalsMapToEngineErrors) {
  struct Case {
    v1::Error::Code code;
    std::uint32_t retry_after_s;
    std::string text;
  };
  // A pause of 0 becomes 5 s, 600 is kept, and 4000000000 is held to 86400. Blocked and
  // Unauthorized have texts of their own without a pause.
  const std::vector<Case> cases = {
      {v1::Error::RateLimited, 0, "retry after 5s"},
      {v1::Error::RateLimited, 600, "retry after 600s"},
      // A pause beyond a day is held to a day.
      {v1::Error::Internal, 4000000000u, "retry after 86400s"},
      {v1::Error::Blocked, 0, "blocked"},
      {v1::Error::Unauthorized, 0, "device token rejected"},
  };
  for (const auto& c : cases) {
    auto engine = make_engine();
    // Any frame is answered with the refusal, so the result doesn't depend on whether the engine
    // counts or uploads first.
    engine.set_link(std::make_unique<FakeLink>(clock, [&](const v1::ClientFrame& f, FakeLink& l) {
      auto a = answer_to(f);
      a.mutable_error()->set_code(c.code);
      a.mutable_error()->set_retry_after_s(c.retry_after_s);
      l.push(a);
    }));
    auto published = engine.publish_keys();
    ASSERT_FALSE(published.has_value());
    EXPECT_EQ(published.error().text(), c.text);
  }
}

TEST_F(KeysTest, PushTokensGoOutOnlyWhenSet) {
  auto engine = make_engine();
  FakeLink* link = attach(engine);
  // Having no token is a success that sends nothing, not an error.
  ASSERT_TRUE(engine.send_push_token().has_value());
  EXPECT_TRUE(link->sent.empty());
  holders->tokens.set_voip("voip");
  ASSERT_TRUE(engine.send_push_token().has_value());
  ASSERT_EQ(link->sent.size(), 1u);
  EXPECT_EQ(link->sent[0].push_token_upload().voip_token(), "voip");
  EXPECT_TRUE(link->sent[0].push_token_upload().push_token().empty());
}

TEST_F(KeysTest, TurnWaitersShareOneFetch) {
  auto engine = make_engine();
  attach(engine);
  std::vector<util::ReplyReceiver<std::expected<TurnCredentials, MessengerError>>> answers;
  for (int i = 0; i < 3; ++i) {
    auto [tx, rx] = util::reply_channel<std::expected<TurnCredentials, MessengerError>>();
    ASSERT_TRUE(engine.on_command(commands::TurnRequest{std::move(tx)}).has_value());
    answers.push_back(std::move(rx));
  }
  // The three requests only queued their reply senders. This one fetch answers them all and must
  // leave the waiter list empty, or a later fetch would find senders that were already used.
  ASSERT_TRUE(engine.fetch_turn().has_value());
  EXPECT_TRUE(engine.loop().turn_waiters.empty());
  for (auto& a : answers) {
    // try_get is expected to find the answer at once, so each reply must have been sent before
    // fetch_turn returned.
    auto got = a.try_get();
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->ice_servers.size(), 1u);
    EXPECT_EQ((*got)->expires_at_ms, clock.wall_ms() + 600000);
  }
  // The credentials are also kept in the shared holder, where they can be read without another
  // request.
  EXPECT_TRUE(holders->turn.get().has_value());
}

TEST_F(KeysTest, TurnRequestOfflineAndRefused) {
  auto engine = make_engine();
  auto [tx, rx] = util::reply_channel<std::expected<TurnCredentials, MessengerError>>();
  // With no link there is nothing a waiter could wait for, so the command itself answers at once.
  // With a link, as below, the answer comes from fetch_turn.
  ASSERT_TRUE(engine.on_command(commands::TurnRequest{std::move(tx)}).has_value());
  auto got = rx.try_get();
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().text(), "network error: not connected");

  engine.set_link(std::make_unique<FakeLink>(clock, [](const v1::ClientFrame& f, FakeLink& l) {
    auto a = answer_to(f);
    a.mutable_error()->set_code(v1::Error::Unauthorized);
    l.push(a);
  }));
  auto [tx2, rx2] = util::reply_channel<std::expected<TurnCredentials, MessengerError>>();
  ASSERT_TRUE(engine.on_command(commands::TurnRequest{std::move(tx2)}).has_value());
  auto fetched = engine.fetch_turn();
  ASSERT_FALSE(fetched.has_value());
  // The engine's caller learns that the token was rejected, while the waiter gets the same "not
  // connected" text as when offline. The waiter must be answered on this failing path too, or it
  // would go on waiting.
  EXPECT_TRUE(fetched.error().is(EngineErrorKind::token_rejected));
  auto refused = rx2.try_get();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->error().text(), "network error: not connected");
}

}  // namespace
}  // namespace orlind::messenger::test
