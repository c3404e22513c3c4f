// The peer-assisted restore and the backup key shares as the inbound pipeline meets them in
// real envelopes: a peer who writes is noted while a restore runs, its ask is queued once, its
// reply is applied only when it was asked, and a key share is taken from no peer.
#include "inbound/fixture.h"
#include "messenger/pipelines/restore/records.h"
#include "messenger/records/backup/shares.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound::test {
namespace {

class RestoreArms : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    know_bob(true);
  }
  void start(std::vector<std::string> asked = {}, std::int64_t days_ago = 0) {
    restore::Requester s;
    s.started_ms = 1'700'000'000'000 - days_ago * 86'400'000;
    s.asked = std::move(asked);
    auto db = shared_->db();
    ASSERT_TRUE(restore::save(*db, s));
  }
  restore::Requester state() {
    auto db = shared_->db();
    auto s = restore::load(*db);
    EXPECT_TRUE(s && *s);
    return s && *s ? **s : restore::Requester{};
  }
  static v1::Content wrap(auto set) {
    v1::Content c;
    c.set_version(1);
    set(c);
    return c;
  }
  std::uint64_t seq = 0;
  std::vector<Event> from_bob(const v1::Content& c) {
    auto r = deliver(seal(bob_, c), ++seq);
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? *r : std::vector<Event>{};
  }
};

TEST_F(RestoreArms, AWritingPeerIsNotedAndItsAskQueuedOnce) {
  start();
  from_bob(text("hello"));
  EXPECT_EQ(state().queue, std::vector<std::string>{"bob"});

  const auto ask = wrap([](v1::Content& c) { c.mutable_restore_request()->set_since_ms(42); });
  from_bob(ask);
  EXPECT_TRUE(restore_due);
  restore_due = false;
  from_bob(ask);
  EXPECT_FALSE(restore_due);
  auto db = shared_->db();
  auto asks = restore::load_json(*db);
  ASSERT_TRUE(asks && *asks);
  EXPECT_EQ(**asks, (std::vector<restore::Ask>{{"bob", 7, 42}}));
}

TEST_F(RestoreArms, RepliesApplyOnlyFromAskedUsers) {
  const auto reply = wrap([](v1::Content& c) {
    auto* r = c.mutable_restore_reply();
    r->set_has_chat(true);
    r->mutable_profile()->set_display_name("Bob B");
    r->mutable_profile()->set_updated_at_ms(5);
    r->mutable_group()->set_signed_state("state");
  });
  // Past the two weeks of noting, bob is not noted as he writes: his reply is not taken,
  // though its group makes the engine look.
  start({}, 15);
  auto events = from_bob(reply);
  EXPECT_EQ(events_of<events::MessageAdded>(events), 0);
  EXPECT_TRUE(state().groups.empty());
  EXPECT_TRUE(restore_due);

  start({"bob"});
  events = from_bob(reply);
  ASSERT_EQ(events_of<events::MessageAdded>(events), 1);
  EXPECT_GE(events_of<events::ChatChanged>(events), 1);
  EXPECT_EQ(state().parts.at("bob"), 1u);
  ASSERT_EQ(state().groups.size(), 1u);
  // The chat now holds its restored line: a second reply writes none.
  EXPECT_EQ(events_of<events::MessageAdded>(from_bob(reply)), 0);
}

TEST_F(RestoreArms, KeySharesAreTakenFromNoPeer) {
  const auto share =
      wrap([](v1::Content& c) { c.mutable_backup_key_share()->set_vault(std::string(57, '\1')); });
  const int outbox = count("SELECT count(*) FROM outbox");
  from_bob(share);
  from_bob(
      wrap([](v1::Content& c) { c.mutable_backup_key_held()->set_key_id(std::string(8, 'k')); }));
  EXPECT_EQ(count("SELECT count(*) FROM outbox"), outbox);  // no confirmation either
  auto db = shared_->db();
  EXPECT_FALSE(*db->meta(backup_e2e::kHeldKey));
  EXPECT_FALSE(*db->meta("backup_state"));
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
