// The account group key step against a scripted service: the first key is made and
// published, a shared key is adopted only when it is the one published, a newer key on the
// service sets the own one aside, and refusals of the upload end as they should.
#include "messenger/pipelines/group_engine/agk_step.h"

#include <gtest/gtest.h>

#include "backup_content.pb.h"
#include "errors.pb.h"
#include "group_engine/group_fixture.h"
#include "keys.pb.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {
namespace {

using group_keys::AccountGroupSecret;

// Runs agk_step against a scripted link and compares the stored record and the uploads it leaves
// behind. A test sets what the service answers (a key, no key or an error code), prepares the own
// record or the received shares, and calls the step; the handler answers the key query and the
// upload from those fields and notes what was uploaded. The fields are read when a frame arrives,
// so they must be set before the step runs. Two fixed secrets stand for two different keys, which
// lets a test vary the serial and the secret separately.
const std::string kSecretA(32, 'A');
const std::string kSecretB(32, 'B');

class AgkStepTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    // Frames other than the key query and the key upload get no answer here: the handler returns
    // before the push.
    attach([this](const v1::ClientFrame& f, FakeLink& l) {
      auto a = answer_to(f);
      // The query has three outcomes: an error, the service's key, or a queried answer with no key
      // in it, which is how an account without a published key looks.
      if (f.has_keys_query()) {
        if (query_error)
          a.mutable_error()->set_code(static_cast<v1::Error::Code>(query_error));
        else if (server)
          *a.mutable_keys_queried()->mutable_account_group_key() = *server;
        else
          a.mutable_keys_queried();
      } else if (f.has_keys_upload()) {
        // Noted before the answer is chosen, so a refused upload counts as well.
        uploads.push_back(f.keys_upload().account_group_key());
        if (upload_error)
          a.mutable_error()->set_code(static_cast<v1::Error::Code>(upload_error));
        else
          a.mutable_keys_count();
      } else {
        return;
      }
      l.push(std::move(a));
    });
  }
  v1::AccountGroupKey published(const std::string& secret, std::uint32_t serial) {
    return AccountGroupSecret::import(secret, serial)
        ->publish(
            kUser, 9, [](crypto::ByteView) { return crypto::Ed25519Signature{}; },
            std::string(32, 'd'));
  }
  // The record is marked published, so an upload seen after keep() is not the first publication of
  // an unpublished key but follows from what the service holds.
  void keep(const std::string& secret, std::uint32_t serial) {
    AgkRecord r;
    r.serial = serial;
    r.secret = crypto::SecretBytes::from_text(secret);
    r.published = true;
    auto db = engine().shared().db();
    ASSERT_TRUE(save_agk(*db, r));
  }
  // Writes to the list directly instead of through append_share, so nothing filters it and a test
  // can hold stale and wrong shares side by side.
  void share(const std::string& secret, std::uint32_t serial) {
    v1::OwnKeyShare s;
    s.set_serial(serial);
    s.set_x25519_secret(secret);
    auto db = engine().shared().db();
    auto shares = load_agk_shares(*db);
    ASSERT_TRUE(shares);
    shares->push_back(s.SerializeAsString());
    ASSERT_TRUE(save_agk_shares(*db, *shares));
  }
  // A failed read and an absent record both come back as nullopt; the expectation tells them apart
  // by failing the test on the first.
  std::optional<AgkRecord> stored() {
    auto db = engine().shared().db();
    auto r = load_agk(*db);
    EXPECT_TRUE(r);
    return r ? std::move(*r) : std::nullopt;
  }
  std::expected<void, EngineError> step() { return agk_step(engine(), gv2); }

  Gv2 gv2;
  std::optional<v1::AccountGroupKey> server;
  // Zero means no refusal; any other value is sent as the error code.
  int query_error = 0;
  int upload_error = 0;
  std::vector<v1::AccountGroupKey> uploads;
};

TEST_F(AgkStepTest, AFreshAccountMakesAndPublishesItsFirstKeyOnce) {
  ASSERT_TRUE(step());
  auto r = stored();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->serial, 1u);
  EXPECT_TRUE(r->published);
  EXPECT_TRUE(r->shared.empty()) << "no other device is bound";
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].serial(), 1u);
  // Derives the public key again from the stored secret, which ties the uploaded key to the secret
  // that was kept.
  EXPECT_EQ(uploads[0].x25519(), published(std::string(r->secret.as_text()), 1).x25519());
  // From here the service reports the key it was just given, so the second step meets its own key.
  server = uploads[0];
  ASSERT_TRUE(step());
  EXPECT_EQ(uploads.size(), 1u) << "the published key is not uploaded again";
}

TEST_F(AgkStepTest, AnotherDeviceAdoptsOnlyAShareOfThePublishedKey) {
  server = published(kSecretA, 3);
  ASSERT_TRUE(step());
  EXPECT_FALSE(stored()) << "waits for a share";
  // Each of these matches the published key in one respect only, so the step must compare both the
  // serial and the key derived from the secret.
  share(kSecretA, 2);  // an older serial with the right secret
  share(kSecretB, 3);  // the right serial with another secret
  ASSERT_TRUE(step());
  EXPECT_FALSE(stored());
  share(kSecretA, 3);
  ASSERT_TRUE(step());
  auto r = stored();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->serial, 3u);
  EXPECT_EQ(r->secret.as_text(), kSecretA);
  EXPECT_TRUE(r->published);
  EXPECT_TRUE(uploads.empty());
  auto db = engine().shared().db();
  EXPECT_FALSE(store::groups(*db).get("agk_shares").value()) << "the adopted shares are gone";
}

// The own secret is kSecretA in every case. A higher serial on the service, or the same serial
// with another key, removes the own record; with own serial 3 against the service's 2 the own key
// stays and is uploaded again.
TEST_F(AgkStepTest, TheOwnKeyMeetsTheServicesKey) {
  struct Case {
    const char* name;
    std::uint32_t own_serial;
    std::string server_secret;
    std::uint32_t server_serial;
    bool kept;
    std::size_t uploads;
  } cases[] = {
      {"the service holds a newer key", 2, kSecretA, 3, false, 0},
      {"the service holds an older key", 3, kSecretB, 2, true, 1},
      {"the same serial with another key", 2, kSecretB, 2, false, 0},
      {"the same key", 2, kSecretA, 2, true, 0},
  };
  // One Gv2 serves all the cases, so the uploads are cleared and the record is written anew each
  // time; the second case needs a record again after the first removed it.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    uploads.clear();
    keep(kSecretA, k.own_serial);
    server = published(k.server_secret, k.server_serial);
    ASSERT_TRUE(step());
    auto r = stored();
    EXPECT_EQ(r.has_value(), k.kept);
    if (r) {
      EXPECT_EQ(r->serial, k.own_serial);
      EXPECT_EQ(r->secret.as_text(), kSecretA);
    }
    EXPECT_EQ(uploads.size(), k.uploads);
  }
}

// The error code decides: NotFound lets the step finish with a saved, published key, while
// Internal returns a retry error and leaves no record, so the key made in that attempt is not
// kept.
TEST_F(AgkStepTest, RefusalsOfTheQueryAndTheUpload) {
  struct Case {
    const char* name;
    int query_error, upload_error;
    const char* error;  // empty: the step succeeds
    bool saved;
  } cases[] = {
      {"an upload refused for good still counts as published", 0, v1::Error::NotFound, "", true},
      {"another upload refusal waits 5 seconds", 0, v1::Error::Internal, "retry after 5s", false},
      {"a query refused for good reads as no key", v1::Error::NotFound, 0, "", true},
      {"another query refusal waits 3 seconds", v1::Error::Internal, 0, "retry after 3s", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    {
      // Without this the key saved by one case would be the own key of the next, and the step
      // would not start as for a fresh account.
      auto db = engine().shared().db();
      ASSERT_TRUE(store::groups(*db).remove("agk"));
    }
    query_error = k.query_error;
    upload_error = k.upload_error;
    auto r = step();
    // Success is turned into an empty text, so one comparison checks both whether the step failed
    // and with which wait.
    EXPECT_EQ(r ? std::string() : r.error().text(), k.error);
    auto saved = stored();
    EXPECT_EQ(saved.has_value(), k.saved);
    if (saved) {
      EXPECT_TRUE(saved->published);
    }
  }
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
