// A backlog of 10,000 queued envelopes processed by the inbound pipeline (Olm decryption,
// plaintext checks, dispatch of a text message with its delivery receipt, one write
// transaction each), beside a bare SQLite insert-and-commit loop with the same durability
// (WAL, synchronous FULL), one row per commit, and beside a loop that writes the same pages
// per commit as the pipeline does. The backlog comes from one peer, or from 200
// peers in turn whose first envelopes each open a new session (pre-key messages, half of
// them on the fallback key once the one-time keys are used up).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "account/device_crypto.h"
#include "account/envelope.h"
#include "crypto/olm/account.h"
#include "keys.pb.h"
#include "messenger/base/folders.h"
#include "messenger/base/holders.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/engine/engine.h"
#include "messenger/engine/meta_values.h"
#include "messenger/pipelines/inbound/intake.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "run_reported.h"
#include "store/store.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"

namespace {

using namespace orlind;
using namespace orlind::messenger;

constexpr int kBacklog = 10000;

// Removed by reset() while the timer is paused.
std::unique_ptr<test_support::TempDir> fresh_folder() {
  return std::make_unique<test_support::TempDir>("orlind-bench-inbound");
}

class BenchHost final : public inbound::Host {
 public:
  // `media` stands in for the handle's media state, which the pipeline is given.
  BenchHost(Shared& shared, std::shared_ptr<media::MediaState> media, account::DeviceCrypto& crypto)
      : shared_(shared), media_(std::move(media)), crypto_(crypto) {}
  Shared& shared() override { return shared_; }
  Typing& typing() override { return typing_; }
  media::MediaState& media() override { return *media_; }
  SenderDevice me() const override {
    const auto& k = crypto_.ed25519_key().bytes;
    return {crypto_.user_id(), crypto_.device_id(), {k.begin(), k.end()}};
  }
  account::DeviceCrypto& crypto() override { return crypto_; }
  std::uint64_t last_seq() const override { return last_seq_; }
  void set_last_seq(std::uint64_t seq) override { last_seq_ = seq; }
  std::expected<void, EngineError> reload() override { return {}; }
  std::expected<void, EngineError> acknowledge(std::uint64_t) override { return {}; }
  std::expected<void, EngineError> process_event(const v1::InboxEvent&) override { return {}; }
  void mark_outbox_due() override {}
  void mark_restore_due() override {}

 private:
  Shared& shared_;
  Typing typing_;
  std::shared_ptr<media::MediaState> media_;
  account::DeviceCrypto& crypto_;
  std::uint64_t last_seq_ = 0;
};

void BM_InboundBacklog(benchmark::State& state) {
  const int peers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = fresh_folder();
    const auto folder = dir->path();
    util::ManualClock clock;
    auto me = account::DeviceCrypto::create("alice", 1);
    // The service hands out one-time keys while they last, then the fallback key.
    const std::size_t kept = crypto::olm::Account::kMaxOneTimeKeys;
    auto otks = me.one_time_keys_for_upload(std::min<std::size_t>(kept, peers));
    const auto fallback = me.rotate_fallback_key();
    me.mark_keys_as_published();
    auto st = store::Store::open(folder / "store.db", std::vector<std::uint8_t>(32, 7));
    if (!st) std::abort();
    MessengerConfig config;
    config.user_id = "alice";
    config.device_id = 1;
    auto media = std::make_shared<media::MediaState>(media_path(config), media::MediaPolicy{});
    auto context = test_support::context(std::move(config), std::move(*st), {.clock = &clock});
    Shared& shared = *context;
    inbound::StoreSenders senders(shared);
    inbound::StoreNeighbours neighbours("alice", shared.transfer_progress());
    inbound::Intake intake(senders, neighbours);
    const account::DeviceIdentity to{"alice", 1, me.curve25519_key(), me.ed25519_key()};
    std::vector<account::DeviceCrypto> peer_crypto;
    std::vector<crypto::olm::Session> sessions;
    for (int p = 0; p < peers; ++p) {
      const std::string user = peers == 1 ? "bob" : "peer" + std::to_string(p);
      auto peer = account::DeviceCrypto::create(user, 7);
      const auto& key =
          static_cast<std::size_t>(p) < otks.size() ? otks[static_cast<std::size_t>(p)] : fallback;
      auto session = peer.create_outbound_session(me.device_keys(), key);
      if (!session) std::abort();
      auto record = devices::UserRecord::fresh(user);
      devices::DeviceRecord d;
      d.device_id = 7;
      d.curve25519.assign(peer.curve25519_key().bytes.begin(), peer.curve25519_key().bytes.end());
      d.ed25519.assign(peer.ed25519_key().bytes.begin(), peer.ed25519_key().bytes.end());
      d.settled = d.announced = true;
      record.devices.push_back(std::move(d));
      auto db = shared.db();
      if (!inbound::store_user(*db, record)) std::abort();
      peer_crypto.push_back(std::move(peer));
      sessions.push_back(std::move(*session));
    }
    std::vector<v1::Envelope> backlog;
    backlog.reserve(kBacklog);
    for (int i = 0; i < kBacklog; ++i) {
      const auto p = static_cast<std::size_t>(i % peers);
      const auto& peer = peer_crypto[p];
      const account::DeviceIdentity from{peer.user_id(), 7, peer.curve25519_key(),
                                         peer.ed25519_key()};
      v1::Content c;
      c.set_version(1);
      auto* m = c.mutable_chat_message();
      std::string id(16, '\0');
      for (int b = 0; b < 4; ++b) id[static_cast<std::size_t>(b)] = static_cast<char>(i >> (8 * b));
      m->set_message_id(id);
      m->mutable_text()->set_text("message number " + std::to_string(i));
      proto::EnvelopeId eid{};
      auto env = account::envelope::seal(sessions[p], from, to, eid, c);
      if (!env) std::abort();
      backlog.push_back(std::move(*env));
    }
    BenchHost host(shared, std::move(media), me);
    state.ResumeTiming();

    // A week away: the service took one envelope a minute.
    std::uint64_t seq = 0;
    std::int64_t server_time_ms = 1'700'000'000'000;
    for (std::size_t i = 0; i < backlog.size(); ++i) {
      server_time_ms += 60'000;
      // The service delivers the backlog in batches: the envelopes after this one are known,
      // as many as the engine reads ahead.
      const auto next =
          std::span(backlog).subspan(i + 1, std::min(backlog.size() - i - 1, Engine::kFramesAhead));
      auto events = intake.on_envelope(host, backlog[i], ++seq, server_time_ms, next);
      if (!events || events->size() != 1) std::abort();
      host.set_last_seq(seq);
    }

    state.PauseTiming();
    dir.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBacklog);
}
// Wall time: the disk's flushes are what the backlog waits for.
BENCHMARK(BM_InboundBacklog)
    ->ArgName("peers")
    ->Arg(1)
    ->Arg(200)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareSqliteCommits(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = fresh_folder();
    const auto folder = dir->path();
    sqlite3* db = nullptr;
    if (sqlite3_open((folder / "plain.db").c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                 "CREATE TABLE messages (id TEXT PRIMARY KEY, body BLOB NOT NULL);"
                 "CREATE TABLE meta (k TEXT PRIMARY KEY, v BLOB);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* mark = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO messages (id, body) VALUES (?1, ?2)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta (k, v) VALUES ('last_seq', ?1)", -1, &mark,
                       nullptr);
    const std::string body(200, 'b');
    state.ResumeTiming();

    for (int i = 0; i < kBacklog; ++i) {
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      const std::string id = std::to_string(i);
      sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
      sqlite3_bind_int64(mark, 1, i);
      sqlite3_step(mark);
      sqlite3_reset(mark);
      if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }

    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_finalize(mark);
    sqlite3_close(db);
    dir.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBacklog);
}
BENCHMARK(BM_BareSqliteCommits)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same durability with the b-tree pages one received text writes in the store: the
// message row under a random 16-byte id with its chat's index, the delivery receipt's id row
// keyed by its receipt row, the sender's record of about 1.8 kB, the chat's unread count and
// the inbox position. What the backlog takes beyond this loop is work of its own; what this
// loop takes beyond the bare one is the disk's for those pages.
void BM_SamePagesSqliteCommits(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = fresh_folder();
    const auto folder = dir->path();
    sqlite3* db = nullptr;
    if (sqlite3_open((folder / "pages.db").c_str(), &db) != SQLITE_OK) std::abort();
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                 "CREATE TABLE messages (id TEXT PRIMARY KEY, tag BLOB NOT NULL,"
                 " sent_at INTEGER NOT NULL, body BLOB NOT NULL);"
                 "CREATE INDEX messages_by_chat ON messages (tag, sent_at);"
                 "CREATE TABLE receipt_ids (n INTEGER NOT NULL, id BLOB NOT NULL, at INTEGER NOT"
                 " NULL, PRIMARY KEY (n, id)) WITHOUT ROWID;"
                 "CREATE TABLE users (tag BLOB PRIMARY KEY, data BLOB NOT NULL);"
                 "CREATE TABLE chats (tag BLOB PRIMARY KEY, unread INTEGER NOT NULL);"
                 "CREATE TABLE meta (k TEXT PRIMARY KEY, v BLOB);"
                 "INSERT INTO users VALUES (x'01', zeroblob(1785));"
                 "INSERT INTO chats VALUES (x'01', 0);",
                 nullptr, nullptr, nullptr);
    const char* statements[] = {
        "INSERT INTO messages (id, tag, sent_at, body) VALUES (?1, x'01', ?2, ?3)",
        "INSERT INTO receipt_ids (n, id, at) VALUES (1 + ?2 / 100, ?1, ?2)",
        "UPDATE users SET data = ?3 WHERE tag = x'01'",
        "UPDATE chats SET unread = unread + 1 WHERE tag = x'01'",
        "INSERT OR REPLACE INTO meta (k, v) VALUES ('last_seq', ?2)",
    };
    std::vector<sqlite3_stmt*> prepared;
    for (const char* sql : statements) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) std::abort();
      prepared.push_back(stmt);
    }
    const std::string body(84, 'b'), record(1785, 'r');
    std::uint64_t x = 88172645463325252ull;
    state.ResumeTiming();

    for (int i = 0; i < kBacklog; ++i) {
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      std::string id(16, '\0');
      for (auto& c : id) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>('a' + x % 26);
      }
      for (std::size_t s = 0; s < prepared.size(); ++s) {
        sqlite3_stmt* stmt = prepared[s];
        const int params = sqlite3_bind_parameter_count(stmt);
        if (params >= 1) sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        if (params >= 2) sqlite3_bind_int64(stmt, 2, i);
        const std::string& blob = s == 0 ? body : record;
        if (params >= 3)
          sqlite3_bind_blob(stmt, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
        sqlite3_reset(stmt);
      }
      if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }

    state.PauseTiming();
    for (auto* stmt : prepared) sqlite3_finalize(stmt);
    sqlite3_close(db);
    dir.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBacklog);
}
BENCHMARK(BM_SamePagesSqliteCommits)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints each backlog's rate as a share of the bare loop's, by wall and by CPU time; with
// repetitions, the medians of the repeated runs (other aggregate rows are not runs).
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // With --benchmark_report_aggregates_only the runs come as their median alone.
      const bool median_row = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median_row) continue;
      const double n = median_row ? 1.0 : static_cast<double>(run.iterations);
      const std::string name = run.run_name.str();
      auto it = std::find_if(times_.begin(), times_.end(),
                             [&](const Times& t) { return t.name == name; });
      if (it == times_.end()) it = times_.insert(times_.end(), Times{name, {}, {}});
      it->wall.push_back(run.GetAdjustedRealTime() / n);
      it->cpu.push_back(run.GetAdjustedCPUTime() / n);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const Times* bare = nullptr;
    for (const auto& t : times_)
      if (t.name.starts_with("BM_BareSqliteCommits")) bare = &t;
    if (!bare) return;
    const Times* pages = nullptr;
    for (const auto& t : times_)
      if (t.name.starts_with("BM_SamePagesSqliteCommits")) pages = &t;
    for (const auto& t : times_) {
      if (&t == bare) continue;
      GetOutputStream() << t.name << ": " << 100.0 * median(bare->wall) / median(t.wall)
                        << "% of the bare commit rate by wall time, "
                        << 100.0 * median(bare->cpu) / median(t.cpu) << "% by CPU time\n";
      if (pages && &t != pages)
        GetOutputStream() << t.name << ": " << 100.0 * median(pages->wall) / median(t.wall)
                          << "% of the same-pages commit rate by wall time, "
                          << 100.0 * median(pages->cpu) / median(t.cpu) << "% by CPU time\n";
    }
  }

 private:
  struct Times {
    std::string name;
    std::vector<double> wall, cpu;
  };
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
  }
  std::vector<Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  return orlind::bench::run_reported<RatioReporter>(argc, argv);
}
