// The backup archive's packing and unpacking beside the zstd command-line tool on the same
// records in the same run (`zstd -9` to pack, `zstd -d` to unpack the same frame), and one
// whole backup run of a profile of 100,000 messages against the loopback service (export,
// packing, sealing and the chunked upload). The records are the history archive that the
// backup exports from that profile. The ratios are printed at the end; the tool's figures
// include its start, which the archive's size keeps small beside the work.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "messenger/base/shared.h"
#include "messenger/features/backup/restore.h"
#include "messenger/features/backup/runtime.h"
#include "messenger/features/backup/upload.h"
#include "messenger/features/history/export.h"
#include "messenger/records/backup/root_key.h"
#include "messenger/records/backup/state.h"
#include "run_reported.h"
#include "service.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace {

namespace bk = orlind::messenger::backup;
namespace fs = std::filesystem;
using orlind::testsvc::TestService;

constexpr int kMessages = 100'000;
constexpr int kChats = 200;

bool run_tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A profile of 100,000 messages in 200 chats against a running service, its exported
// archive, the archive packed, and the packed frame alone for the tool.
struct Profile {
  orlind::test_support::TempDir dir{"orlind-bench-backup"};
  std::unique_ptr<TestService> service;
  std::shared_ptr<orlind::messenger::Shared> shared;
  // The backup's own state, as an open messenger keeps it beside the shared record.
  std::shared_ptr<bk::Runtime> backup = std::make_shared<bk::Runtime>();
  // The network the runs see: none reported.
  orlind::messenger::NetworkIdentity network;
  bk::RootKey key;
  std::uint64_t plain_bytes = 0;

  Profile() {
    service = std::move(TestService::start({}).value());
    const auto creds = service->add_device("+15550009001", "bench").value();
    orlind::messenger::MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = service->http_url();
    config.user_id = creds.user_id();
    config.device_id = creds.device_id();
    config.device_token = creds.device_token();
    auto store = orlind::store::Store::open(dir.file("p.db"), std::vector<std::uint8_t>(32, 3));
    shared = orlind::test_support::context(std::move(config), std::move(*store));
    bk::watch_changes(*shared, backup);
    key = bk::RootKey::generate(creds.user_id());
    const std::int64_t now = bk::wall_now(*shared);
    {
      auto db = shared->db();
      (void)db->atomically(
          [&](orlind::store::Store& s) -> std::expected<void, orlind::store::StoreError> {
            for (int i = 0; i < kMessages; ++i) {
              orlind::store::StoredMessage m;
              m.id = "m" + std::to_string(i);
              m.peer = "@peer" + std::to_string(i % kChats);
              m.outgoing = i % 2 == 0;
              m.text = "message number " + std::to_string(i) + ", a line of ordinary chat text";
              m.sent_at = now - 86'400'000 + i;
              m.status = orlind::store::MessageStatus::delivered;
              if (auto r = orlind::store::messages(s).insert(m); !r)
                return std::unexpected(r.error());
            }
            return {};
          });
    }
    orlind::messenger::history::ExportPlan plan;
    plan.recent_since_ms = now - bk::kDefaultWindowMs;
    plan.soft_limit_bytes = 7'340'032;
    plan.hard_limit_bytes = 7'864'320;
    plan.max_messages_per_chat = 20'000;
    plan.older_messages_per_chat = 30;
    (void)orlind::messenger::history::export_with(*shared, dir.file("a.jsonl"), plan);
    plain_bytes = fs::file_size(dir.file("a.jsonl"));
    (void)bk::pack(dir.file("a.jsonl"), dir.file("a.packed"));
    // The frame alone, as the tool reads it: after the 4-byte length, up to the padding.
    const std::string packed = read(dir.file("a.packed"));
    const std::size_t len = (std::size_t(std::uint8_t(packed[0])) << 24) |
                            (std::size_t(std::uint8_t(packed[1])) << 16) |
                            (std::size_t(std::uint8_t(packed[2])) << 8) | std::uint8_t(packed[3]);
    std::ofstream(dir.file("a.zst"), std::ios::binary) << packed.substr(4, len);
  }
};

Profile& profile() {
  static Profile p;
  return p;
}

void bytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(profile().plain_bytes));
}

void BM_Pack(benchmark::State& state) {
  Profile& p = profile();
  for (auto _ : state) {
    if (!bk::pack(p.dir.file("a.jsonl"), p.dir.file("o.packed"))) state.SkipWithError("pack");
  }
  bytes(state);
}

void BM_ZstdCliPack(benchmark::State& state) {
  Profile& p = profile();
  for (auto _ : state) {
    if (!run_tool({"zstd", "-9", "-q", "-f", p.dir.file("a.jsonl").string(), "-o",
                   p.dir.file("o.zst").string()}))
      state.SkipWithError("zstd -9");
  }
  bytes(state);
}

void BM_Unpack(benchmark::State& state) {
  Profile& p = profile();
  for (auto _ : state) {
    if (!bk::unpack_file(p.dir.file("a.packed"), p.dir.file("o.jsonl")))
      state.SkipWithError("unpack");
  }
  bytes(state);
}

void BM_ZstdCliUnpack(benchmark::State& state) {
  Profile& p = profile();
  for (auto _ : state) {
    if (!run_tool({"zstd", "-d", "-q", "-f", p.dir.file("a.zst").string(), "-o",
                   p.dir.file("o.txt").string()}))
      state.SkipWithError("zstd -d");
  }
  bytes(state);
}

// One whole run each time: the state is forgotten first, so every run exports and uploads.
void BM_WholeBackup100k(benchmark::State& state) {
  Profile& p = profile();
  const auto form = p.key.encode();
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto db = p.shared->db();
      (void)db->delete_meta(bk::kStateKey);
    }
    state.ResumeTiming();
    auto done = bk::backup_upload(*p.shared, *p.backup, p.network, form.view());
    if (!done) state.SkipWithError(done.error().text().c_str());
  }
}

BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ZstdCliPack)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ZstdCliUnpack)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_WholeBackup100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Prints packing and unpacking as a share of the tool's speed on the same records.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark, else its one run.
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      if (!median && medians_.contains(run.run_name.function_name)) continue;
      if (median) medians_.insert(run.run_name.function_name);
      times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    GetOutputStream() << "records: " << profile().plain_bytes << " bytes of history archive\n";
    ratio("BM_Pack", "BM_ZstdCliPack");
    ratio("BM_Unpack", "BM_ZstdCliUnpack");
  }

 private:
  void ratio(const std::string& ours, const std::string& base) {
    if (!times_.contains(ours) || !times_.contains(base)) return;
    GetOutputStream() << ours << ": " << times_[base] / times_[ours] << " of " << base
                      << "'s speed by wall time (target 0.9 or more)\n";
  }
  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  return orlind::bench::run_reported<RatioReporter>(argc, argv);
}
