// Crash safety: a child process writes messages with their outbox rows in
// transactions and is killed with SIGKILL at arbitrary points. Each time the
// store must reopen intact, with every reported commit present and no message
// without its outbox row or the other way round.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "store/store_test_support.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {
namespace {

using testing::RawDb;

constexpr int kills = 300;

// The child: writes batches until it is killed, one byte on `ack` per commit.
[[noreturn]] void write_until_killed(const std::filesystem::path& path, int ack, int round,
                                     unsigned seed) {
  auto key = testing::root_key(7);
  auto store = Store::open(path, key);
  if (!store) _exit(3);
  std::mt19937 rng(seed);
  for (int t = 0; t < 100000; ++t) {
    const int batch = 1 + static_cast<int>(rng() % 8);
    auto done = store->atomically([&](Store& s) -> std::expected<void, StoreError> {
      for (int i = 0; i < batch; ++i) {
        const std::string id =
            "r" + std::to_string(round) + "-" + std::to_string(t) + "-" + std::to_string(i);
        StoredMessage m = testing::message(id, "peer" + std::to_string(rng() % 5), t, true);
        m.text.assign(rng() % 2000, 'x');  // some transactions span several pages
        ORLIND_TRY(store::messages(s).insert(m));
        OutboxItem item;
        item.peer_user_id = m.peer;
        item.content.assign(rng() % 500, 0x5a);
        ORLIND_TRY(store::outbox(s).insert(id, item, false));
      }
      return {};
    });
    if (!done) _exit(4);
    const char byte = static_cast<char>(batch);
    if (::write(ack, &byte, 1) < 0 && errno != EAGAIN) _exit(5);
  }
  _exit(0);
}

TEST(CrashSafety, KilledWritersLeaveAConsistentStore) {
  testing::TempDir dir;
  const auto path = dir.file("crash.db");
  { testing::open_ok(path); }  // schema in place before the first kill
  std::mt19937 rng(20261221);
  std::int64_t acknowledged = 0;

  for (int round = 0; round < kills; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const unsigned seed = static_cast<unsigned>(rng());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      ::fcntl(fds[1], F_SETFL, O_NONBLOCK);  // never pause between transactions
      write_until_killed(path, fds[1], round, seed);
    }
    ::close(fds[1]);
    // Wait for a random number of commits (none, sometimes), then kill while
    // the child is somewhere in its next transactions.
    const int wait_for = static_cast<int>(rng() % 4);
    for (int got = 0; got < wait_for; ++got) {
      char byte = 0;
      const auto n = ::read(fds[0], &byte, 1);
      ASSERT_EQ(n, 1) << "writer stopped early in round " << round;
      acknowledged += byte;
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with " << WEXITSTATUS(status);
    // Commits the child reported before it died still count.
    for (char byte = 0; ::read(fds[0], &byte, 1) == 1;) acknowledged += byte;
    ::close(fds[0]);

    auto key = testing::root_key(7);
    auto store = Store::open(path, key);
    ASSERT_TRUE(store) << "round " << round << ": " << store.error().message();
    RawDb db(path);
    ASSERT_EQ(db.one("PRAGMA integrity_check"), "ok") << "round " << round;
    ASSERT_EQ(db.one("SELECT COUNT(*) FROM messages WHERE id NOT IN "
                     "(SELECT message_id FROM outbox)"),
              "0")
        << "round " << round;
    ASSERT_EQ(db.one("SELECT COUNT(*) FROM outbox WHERE message_id NOT IN "
                     "(SELECT id FROM messages)"),
              "0")
        << "round " << round;
    const auto stored = std::stoll(db.one("SELECT COUNT(*) FROM messages"));
    ASSERT_GE(stored, acknowledged) << "round " << round;
    ASSERT_EQ(db.one("SELECT COUNT(*) FROM outbox"), std::to_string(stored));
    acknowledged = stored;
  }

  // Every surviving row still opens.
  auto store = testing::open_ok(path);
  auto peers = store::chats(store).peers();
  ASSERT_TRUE(peers) << peers.error().message();
  for (const auto& peer : *peers) {
    auto page = store::messages(store).page(peer, SubFilter::any(), std::nullopt, 1000000);
    ASSERT_TRUE(page) << page.error().message();
  }
  for (std::int64_t n = 0;;) {
    auto next = store::outbox(store).query(OutboxWalk::next_any, n);
    ASSERT_TRUE(next) << next.error().message();
    if (!*next) break;
    n = (*next)->n;
  }
}

}  // namespace
}  // namespace orlind::store
