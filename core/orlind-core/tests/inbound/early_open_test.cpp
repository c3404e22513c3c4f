// The envelopes after one opened ahead beside the commits before them, each from the record
// the one before leaves: taken when nothing it read has changed, redone in turn otherwise.
#include <atomic>
#include <span>

#include "inbound/fixture.h"
#include "store/tables.h"
#include "util/uuid.h"

namespace orlind::messenger::inbound::test {
namespace {

std::string id16(int i) {
  return std::string(15, 'e') + static_cast<char>('a' + i);
}

class EarlyOpenTest : public Fixture {
 protected:
  EarlyOpenTest() {
    intake_->on_early_open = [this] { ++early_opens; };
  }
  std::expected<std::vector<Event>, EngineError> deliver_before(
      const v1::Envelope& env, std::uint64_t seq, std::span<const v1::Envelope> next = {}) {
    auto r = intake_->on_envelope(*this, env, seq, 1'700'000'000'500, next);
    if (r && seq > last_seq_) last_seq_ = seq;
    return r;
  }
  std::string stored_text(int i) {
    const auto id = util::Uuid::from_bytes(span_of(id16(i)))->to_string();
    auto m = message(id);
    return m ? m->text : "<none>";
  }
  // The sender's row holds exactly the stored form of the record in memory.
  void expect_stored_record(const std::string& user) {
    auto db = shared_->db();
    auto row = store::users(*db).record(user);
    ASSERT_TRUE(row.has_value() && row->has_value());
    EXPECT_EQ(std::string((*row)->begin(), (*row)->end()), (*senders_->user(user))->to_json());
  }
  std::atomic<int> early_opens = 0;

 public:
  devices::UserRecord& bob_record() { return **senders_->user("bob"); }
  devices::DeviceRecord& bob_device() { return *bob_record().device(7); }
};

// A backlog from one peer, each envelope handed with all those after it: every envelope
// after the first is opened ahead, in chains of several from the record the one before
// leaves, each taken, and each lands with its own text, seq and receipt as if handled one
// after the other.
TEST_F(EarlyOpenTest, ABacklogLandsAsIfHandledInTurn) {
  const int n = static_cast<int>(Intake::kOpenedAhead) + 3;  // a second chain too
  std::vector<v1::Envelope> backlog;
  for (int i = 0; i < n; ++i) backlog.push_back(seal(bob_, text("m" + std::to_string(i), id16(i))));
  for (std::size_t i = 0; i < backlog.size(); ++i) {
    auto r = deliver_before(backlog[i], i + 1, std::span(backlog).subspan(i + 1));
    ASSERT_TRUE(r.has_value()) << i;
    EXPECT_EQ(events_of<events::MessageAdded>(*r), 1) << i;
  }
  EXPECT_EQ(early_opens, n - 1);
  EXPECT_EQ(senders_->encoded_saves, n - 1);
  expect_stored_record("bob");
  for (int i = 0; i < n; ++i) EXPECT_EQ(stored_text(i), "m" + std::to_string(i));
  EXPECT_EQ(stored_last_seq(), static_cast<std::uint64_t>(n));
  EXPECT_EQ(neighbours_.receipts, n);
  // What is stored decrypts on from where memory was: the next message opens after a
  // reload from the store.
  senders_->clear();
  ASSERT_TRUE(reload().has_value());
  auto r = deliver(seal(bob_, text("after", id16(n + 1))), n + 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(events_of<events::MessageAdded>(*r), 1);
}

// Whatever changed the sender's record between the early work and its turn (a reply sealed
// with the session, a flag set by the device layer on the device or the record) survives:
// that opening and the ones of the chain made from the record it left are redone on the
// record as it is then, and the row holds it. An envelope other than the announced one
// never takes the work.
TEST_F(EarlyOpenTest, WorkOnAStateThatMovedMeanwhileIsRedone) {
  struct Case {
    const char* name;
    std::function<void(EarlyOpenTest&)> meanwhile;
    std::function<bool(EarlyOpenTest&)> kept;
  } cases[] = {
      {"a reply sealed with the session",
       [](EarlyOpenTest& t) {
         const std::string reply = "reply";
         (void)t.bob_device().sessions.front().encrypt(span_of(reply));
       },
       [](EarlyOpenTest& t) { return t.bob_device().sessions.front().sending_active(); }},
      {"the device marked for renewal", [](EarlyOpenTest& t) { t.bob_device().rekey = true; },
       [](EarlyOpenTest& t) { return t.bob_device().rekey; }},
      {"the record marked stale", [](EarlyOpenTest& t) { t.bob_record().stale = true; },
       [](EarlyOpenTest& t) { return t.bob_record().stale; }},
  };
  int base = 0;
  std::uint64_t seq = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<v1::Envelope> chain;
    for (int i = 0; i < 3; ++i) chain.push_back(seal(bob_, text("chained", id16(base + i))));
    ASSERT_TRUE(deliver_before(chain[0], ++seq, std::span(chain).subspan(1)).has_value());
    c.meanwhile(*this);
    const int taken = senders_->encoded_saves;
    for (int i = 1; i < 3; ++i) {
      auto r = deliver_before(chain[static_cast<std::size_t>(i)], ++seq);
      ASSERT_TRUE(r.has_value()) << i;
      EXPECT_EQ(events_of<events::MessageAdded>(*r), 1) << i;
      EXPECT_EQ(stored_text(base + i), "chained") << i;
      EXPECT_TRUE(c.kept(*this)) << i;
      expect_stored_record("bob");
    }
    EXPECT_EQ(senders_->encoded_saves, taken);
    base += 3;
  }

  // Announced one envelope, handed another: each is opened from its own bytes.
  const auto announced = seal(bob_, text("announced", id16(base)));
  const auto other = seal(bob_, text("other", id16(base + 1)));
  const auto third = seal(bob_, text("third", id16(base + 2)));
  ASSERT_TRUE(deliver_before(third, ++seq, std::span(&announced, 1)).has_value());
  ASSERT_TRUE(deliver_before(other, ++seq).has_value());
  ASSERT_TRUE(deliver_before(announced, ++seq).has_value());
  EXPECT_EQ(stored_text(base + 1), "other");
  EXPECT_EQ(stored_text(base), "announced");
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
