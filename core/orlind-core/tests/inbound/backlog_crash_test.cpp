// Crash safety of the inbound backlog: a child process receives a backlog from two peers,
// opening the envelopes after each one ahead while the ones before commit, and is killed
// with SIGKILL while that early work runs or while a commit is in flight. Each time the store must
// hold every envelope the child acknowledged, each once and whole (its message, its receipt
// id and its seq together), and the next child must go on decrypting from what is stored.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "account/device_crypto.h"
#include "account/envelope.h"
#include "content.pb.h"
#include "keys.pb.h"
#include "messenger/base/holders.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/engine/meta_values.h"
#include "messenger/pipelines/inbound/intake.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/served_media.h"
#include "proto/codec.h"
#include "store/store.h"
#include "store/tables.h"
#include "test_support/bytes.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"
#include "util/expected.h"

namespace orlind::messenger::inbound::test {
namespace {

constexpr std::uint64_t kBacklog = 240;
constexpr int kRounds = 24;  // per placement of the kill
constexpr std::uint64_t kMarker = std::uint64_t{1} << 63;
constexpr std::uint64_t kCommitsAfterMark = 3;  // at most, before a committing child waits

std::vector<std::uint8_t> root_key() {
  return std::vector<std::uint8_t>(32, 7);
}

class ChildHost final : public Host {
 public:
  ChildHost(Shared& shared, std::shared_ptr<media::MediaState> media)
      : shared_(shared),
        media_(std::move(media)),
        crypto_(account::DeviceCrypto::create("alice", 1)) {}
  Shared& shared() override { return shared_; }
  Typing& typing() override { return typing_; }
  media::MediaState& media() override { return *media_; }
  SenderDevice me() const override {
    const auto& k = crypto_.ed25519_key().bytes;
    return {"alice", 1, {k.begin(), k.end()}};
  }
  account::DeviceCrypto& crypto() override { return crypto_; }
  std::uint64_t last_seq() const override { return last_seq_; }
  void set_last_seq(std::uint64_t seq) override { last_seq_ = seq; }
  std::expected<void, EngineError> reload() override {
    auto db = shared_.db();
    auto pickle = db->meta("account");
    if (!pickle || !*pickle) return std::unexpected(EngineError::protocol_error("no account"));
    auto rebuilt = account::DeviceCrypto::from_pickle("alice", 1, test_support::text_of(**pickle));
    ORLIND_TRY_MAP(EngineError, rebuilt);
    crypto_ = std::move(*rebuilt);
    auto seq = db->meta("last_seq");
    ORLIND_TRY_MAP(EngineError, seq);
    last_seq_ = meta_u64(*seq);
    return {};
  }
  std::expected<void, EngineError> acknowledge(std::uint64_t) override { return {}; }
  std::expected<void, EngineError> process_event(const v1::InboxEvent&) override { return {}; }
  void mark_outbox_due() override {}

 private:
  Shared& shared_;
  Typing typing_;
  std::shared_ptr<media::MediaState> media_;
  account::DeviceCrypto crypto_;
  std::uint64_t last_seq_ = 0;
};

enum class Placement { opening, committing };

void put(int fd, std::uint64_t value) {
  if (::write(fd, &value, sizeof value) != sizeof value) _exit(6);
}

// The child: handles the backlog from the stored seq on, writing each acknowledged seq to
// `out`. Once `kill_after` seqs are acknowledged, the next early opening writes the marker;
// placed at `opening`, it then waits there to be killed. Placed at `committing`, it goes on
// for a few more commits and then waits: a parent slow to kill on a busy machine still
// kills it in or just after a commit, never after it ran through the rest of the backlog.
[[noreturn]] void receive_until_killed(const std::filesystem::path& path,
                                       const std::vector<v1::Envelope>& backlog, int out,
                                       std::uint64_t kill_after, Placement placement) {
  auto st = store::Store::open(path, root_key());
  if (!st) _exit(3);
  util::ManualClock clock(1'700'000'000'000);
  MessengerConfig config;
  config.data_dir = path.parent_path();
  config.user_id = "alice";
  config.device_id = 1;
  test_support::ContextOptions options;
  auto media = orlind::test::served_media(config);
  options.clock = &clock;
  auto context = test_support::context(std::move(config), std::move(*st), std::move(options));
  Shared& shared = *context;
  StoreSenders senders(shared);
  StoreNeighbours neighbours("alice", shared.transfer_progress());
  Intake intake(senders, neighbours);
  ChildHost host(shared, std::move(media));
  if (!host.reload()) _exit(4);
  std::atomic<std::uint64_t> acked = host.last_seq();
  std::atomic<bool> marked = false;
  intake.on_early_open = [&] {
    if (acked.load() < kill_after || marked.exchange(true)) return;
    put(out, kMarker);
    if (placement == Placement::opening)
      for (;;) ::pause();
  };
  for (std::uint64_t seq = host.last_seq() + 1; seq <= backlog.size(); ++seq) {
    auto r = intake.on_envelope(host, backlog[seq - 1], seq,
                                1'700'000'000'000 + static_cast<std::int64_t>(seq),
                                std::span(backlog).subspan(seq));
    if (!r || r->size() != 1) _exit(5);
    host.set_last_seq(seq);
    acked = seq;
    put(out, seq);
    if (marked && seq >= kill_after + kCommitsAfterMark)
      for (;;) ::pause();
  }
  // Marked on the last envelopes: the kill is still to come.
  if (marked)
    for (;;) ::pause();
  _exit(0);
}

struct Stored {
  std::uint64_t last_seq = 0;
  std::int64_t messages = 0;
  std::int64_t distinct = 0;
  std::int64_t receipt_ids = 0;
};

Stored read_stored(const std::filesystem::path& path) {
  Stored out;
  auto st = store::Store::open(path, root_key());
  EXPECT_TRUE(st.has_value());
  if (!st) return out;
  auto seq = st->meta("last_seq");
  EXPECT_TRUE(seq.has_value());
  if (seq) out.last_seq = meta_u64(*seq);
  auto one = [&](const char* sql) -> std::int64_t {
    auto stmt = st->connection().prepare(sql);
    if (!stmt || !stmt->step().value_or(false)) return -1;
    return stmt->int64(0).value_or(-1);
  };
  {
    auto check = st->connection().prepare("PRAGMA integrity_check");
    EXPECT_TRUE(check && check->step().value_or(false) && check->text(0).value_or("") == "ok");
  }
  out.messages = one("SELECT COUNT(*) FROM messages");
  out.distinct = one("SELECT COUNT(DISTINCT id) FROM messages");
  auto receipts = store::outbox(*st).open_receipts();
  EXPECT_TRUE(receipts.has_value());
  if (receipts)
    for (const auto& [n, item] : *receipts) {
      auto c = proto::decode<v1::Content>(std::span<const std::uint8_t>(item.content));
      EXPECT_TRUE(c && c->has_receipt());
      if (c) out.receipt_ids += c->receipt().message_ids_size();
    }
  return out;
}

TEST(BacklogCrash, KillsDuringEarlyOpeningAndCommitsLoseAndRepeatNothing) {
  test_support::TempDir dir("orlind-backlog-crash");
  const auto path = dir.file("store.db");

  // Alice's account and the two peers' sessions on her one-time keys; every envelope of a
  // peer that never got an answer is a pre-key message of the same session.
  auto me = account::DeviceCrypto::create("alice", 1);
  auto otks = me.one_time_keys_for_upload(2);
  me.mark_keys_as_published();
  const account::DeviceIdentity to{"alice", 1, me.curve25519_key(), me.ed25519_key()};
  std::vector<account::DeviceCrypto> peers;
  std::vector<crypto::olm::Session> sessions;
  {
    auto st = store::Store::open(path, root_key());
    ASSERT_TRUE(st.has_value());
    auto pickle = me.to_pickle();
    ASSERT_TRUE(st->set_meta("account", pickle.view()));
    for (std::size_t p = 0; p < 2; ++p) {
      auto peer = account::DeviceCrypto::create(p == 0 ? "bob" : "carol", 7);
      auto session = peer.create_outbound_session(me.device_keys(), otks[p]);
      ASSERT_TRUE(session.has_value());
      auto record = devices::UserRecord::fresh(peer.user_id());
      devices::DeviceRecord d;
      d.device_id = 7;
      d.curve25519.assign(peer.curve25519_key().bytes.begin(), peer.curve25519_key().bytes.end());
      d.ed25519.assign(peer.ed25519_key().bytes.begin(), peer.ed25519_key().bytes.end());
      d.settled = d.announced = true;
      record.devices.push_back(std::move(d));
      ASSERT_TRUE(store_user(*st, record));
      peers.push_back(std::move(peer));
      sessions.push_back(std::move(*session));
    }
  }
  // Two from bob, one from carol, and so on: early work for the same and another sender.
  std::vector<v1::Envelope> backlog;
  for (std::uint64_t i = 0; i < kBacklog; ++i) {
    const std::size_t p = i % 3 == 2 ? 1 : 0;
    const account::DeviceIdentity from{peers[p].user_id(), 7, peers[p].curve25519_key(),
                                       peers[p].ed25519_key()};
    v1::Content c;
    c.set_version(1);
    std::string id(16, 'c');
    for (int b = 0; b < 4; ++b)
      id[12 + static_cast<std::size_t>(b)] = static_cast<char>(i >> (8 * b));
    c.mutable_chat_message()->set_message_id(id);
    c.mutable_chat_message()->mutable_text()->set_text("backlog " + std::to_string(i));
    proto::EnvelopeId eid{};
    auto env = account::envelope::seal(sessions[p], from, to, eid, c);
    ASSERT_TRUE(env.has_value());
    backlog.push_back(std::move(*env));
  }

  std::mt19937 rng(20261229);
  std::uint64_t acknowledged = 0;
  int kills = 0;
  for (int round = 0; round < 2 * kRounds; ++round) {
    SCOPED_TRACE(round);
    const Placement placement = round % 2 == 0 ? Placement::opening : Placement::committing;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::uint64_t kill_after = acknowledged + rng() % 4;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      receive_until_killed(path, backlog, fds[1], kill_after, placement);
    }
    ::close(fds[1]);
    bool marked = false;
    for (std::uint64_t v = 0; !marked && ::read(fds[0], &v, sizeof v) == sizeof v;) {
      if (v == kMarker)
        marked = true;
      else
        acknowledged = std::max(acknowledged, v);
    }
    if (marked) {
      ASSERT_EQ(::kill(child, SIGKILL), 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Acknowledgements written before the child died still count.
    for (std::uint64_t v = 0; ::read(fds[0], &v, sizeof v) == sizeof v;)
      if (v != kMarker) acknowledged = std::max(acknowledged, v);
    ::close(fds[0]);
    if (marked) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "receiver failed with " << WEXITSTATUS(status);
      ++kills;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "receiver failed with " << WEXITSTATUS(status);
    }

    const Stored s = read_stored(path);
    ASSERT_GE(s.last_seq, acknowledged);
    EXPECT_EQ(s.messages, static_cast<std::int64_t>(s.last_seq));
    EXPECT_EQ(s.distinct, s.messages);
    EXPECT_EQ(s.receipt_ids, s.messages);
    acknowledged = s.last_seq;
    if (!marked) break;  // the whole backlog is in
  }
  EXPECT_GE(kills, kRounds);

  // A last child takes the rest of the backlog from what the kills left.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    receive_until_killed(path, backlog, fds[1], kBacklog + 1, Placement::committing);
  }
  ::close(fds[1]);
  int status = 0;
  for (std::uint64_t v = 0; ::read(fds[0], &v, sizeof v) == sizeof v;) {
  }
  ::close(fds[0]);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Stored s = read_stored(path);
  EXPECT_EQ(s.last_seq, kBacklog);
  EXPECT_EQ(s.messages, static_cast<std::int64_t>(kBacklog));
  EXPECT_EQ(s.receipt_ids, static_cast<std::int64_t>(kBacklog));
}

}  // namespace
}  // namespace orlind::messenger::inbound::test
