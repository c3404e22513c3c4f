// Sealing and opening a 100 MB attachment file beside libsodium's ChaCha20-Poly1305 over
// the same segments in memory, and beside libsodium with the same file reads and writes.
// The sealer reads the plain file by positioned reads and seals chunks of the stream as an
// upload asks for them; the opener reads the sealed file and writes the plain copy. Each
// pair's ratio is printed at the end (by CPU and wall time).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "account/attachments.h"
#include "crypto/random.h"
#include "crypto/segments.h"
#include "run_reported.h"
#include "test_support/temp_dir.h"

namespace {

namespace att = orlind::account::attachments;
namespace seg = orlind::crypto::segments;
using Bytes = std::vector<std::uint8_t>;

// A decimal 100 MB against binary chunks of 8,388,608 bytes: a walk over the plain file takes 12
// steps, eleven full ones and a last one of 7,725,312 bytes, so the short tail is exercised too.
constexpr std::uint64_t kFileBytes = 100ull * 1000 * 1000;
constexpr std::uint64_t kChunkBytes = 8ull * 1024 * 1024;  // the largest upload chunk

// The input that every benchmark here shares: one random key, the plain bytes and their sealed
// form, both in memory and on disk. The sealed form comes from the sealer itself, so the raw
// libsodium benchmarks that open it depend on segment sizes and nonces matching the sealer's.
struct Files {
  orlind::test_support::TempDir dir{"orlind-bench-seal"};
  Bytes key = orlind::crypto::random_bytes(32);
  Bytes plain = orlind::crypto::random_bytes(kFileBytes);
  Bytes sealed;
  Files() {
    write(dir.file("plain"), plain);
    auto sealer = att::Sealer::open(dir.file("plain"), key, kFileBytes);
    sealed = sealer->range(0, sealer->sealed_size()).value();
    write(dir.file("sealed"), sealed);
  }
  // The stream closes when this returns, so the bytes have left its buffer before the constructor
  // opens the same path for sealing.
  static void write(const std::filesystem::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
};

// Built on the first call and kept until exit. Each benchmark calls it before its timing loop, so
// generating and sealing the data is not counted in any figure.
Files& files() {
  static Files f;
  return f;
}

// Builds the 12-byte nonce of segment i: byte 0 flags the last segment, bytes 1 to 3 stay zero,
// and bytes 4 to 11 hold i with the highest byte first. For i = 258 that is not the last, byte 10
// is 1, byte 11 is 2 and the rest are zero. The raw open benchmarks fail with "does not open" if
// this layout differs from the one the sealer used.
void nonce_for(std::uint64_t i, bool last, std::uint8_t* n) {
  std::fill(n, n + 12, 0);
  n[0] = last ? 1 : 0;
  for (int b = 0; b < 8; ++b) n[11 - b] = static_cast<std::uint8_t>(i >> (8 * b));
}

void BM_RawSodiumSeal(benchmark::State& state) {
  Files& f = files();
  Bytes out(seg::sealed_size(kFileBytes));
  const std::uint64_t count = seg::count_for_plain(kFileBytes);
  for (auto _ : state) {
    std::uint8_t nonce[12];
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t at = i * seg::kPlainBytes;
      // Full segments except the last, which takes what is left of the file.
      const std::uint64_t len = std::min(seg::kPlainBytes, kFileBytes - at);
      nonce_for(i, i + 1 == count, nonce);
      unsigned long long written = 0;
      // Input advances by plain segments and output by sealed ones, because each segment grows by
      // its authentication tag. With the plain stride on the output, a segment would overwrite the
      // tag of the one before.
      crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + i * seg::kSealedBytes, &written,
                                                f.plain.data() + at, len, nullptr, 0, nullptr,
                                                nonce, f.key.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

// The same cipher with the same file reads: one read of each 8 MiB of the plain file.
void BM_RawSodiumSealFile(benchmark::State& state) {
  Files& f = files();
  std::ifstream in(f.dir.file("plain"), std::ios::binary);
  Bytes plain(kChunkBytes), out(seg::sealed_size(kChunkBytes));
  for (auto _ : state) {
    // The file is opened once, outside the timing, so each pass has to reset the stream's state
    // and rewind before it reads.
    in.clear();
    in.seekg(0);
    // Runs on across the chunks and restarts only with a new pass, since the nonce counts segments
    // from the start of the file and not of the chunk.
    std::uint64_t index = 0;
    for (std::uint64_t at = 0; at < kFileBytes; at += kChunkBytes) {
      const std::uint64_t n = std::min(kChunkBytes, kFileBytes - at);
      in.read(reinterpret_cast<char*>(plain.data()), static_cast<std::streamsize>(n));
      std::uint8_t nonce[12];
      // Segments are cut from the start of each chunk, so the chunk size must be a multiple of the
      // plain segment size. Otherwise every chunk would end in a short segment and the segments
      // would no longer be those of the in-memory run.
      for (std::uint64_t p = 0; p < n; p += seg::kPlainBytes, ++index) {
        const std::uint64_t len = std::min(seg::kPlainBytes, n - p);
        // The last segment is the one that ends exactly at the file's size; the end of a chunk
        // alone does not set the flag.
        nonce_for(index, at + p + len == kFileBytes, nonce);
        unsigned long long written = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(
            out.data() + (p / seg::kPlainBytes) * seg::kSealedBytes, &written, plain.data() + p,
            len, nullptr, 0, nullptr, nonce, f.key.data());
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

// Asks for the sealed stream in upload-sized ranges, in order. The offsets count sealed bytes, and
// nothing here aligns them to segment boundaries. Opening the sealer stays outside the timing.
void BM_SealerRanges(benchmark::State& state) {
  Files& f = files();
  auto sealer = att::Sealer::open(f.dir.file("plain"), f.key, kFileBytes).value();
  for (auto _ : state) {
    for (std::uint64_t at = 0; at < sealer.sealed_size(); at += kChunkBytes) {
      auto chunk = sealer.range(at, kChunkBytes);
      benchmark::DoNotOptimize(chunk->data());
    }
  }
  // Counts plain bytes, not the slightly larger sealed output, so that sealing and opening report
  // throughput on the same basis.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

void BM_RawSodiumOpen(benchmark::State& state) {
  Files& f = files();
  Bytes out(kFileBytes);
  const std::uint64_t count = seg::count_for_plain(kFileBytes);
  for (auto _ : state) {
    std::uint8_t nonce[12];
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t at = i * seg::kSealedBytes;
      const std::uint64_t len = std::min(seg::kSealedBytes, f.sealed.size() - at);
      nonce_for(i, i + 1 == count, nonce);
      unsigned long long written = 0;
      // A non-zero result means the tag did not verify under this key and nonce; the benchmark
      // then ends with an error, and the reporter leaves it out of the ratios.
      if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data() + i * seg::kPlainBytes, &written,
                                                    nullptr, f.sealed.data() + at, len, nullptr, 0,
                                                    nonce, f.key.data()) != 0) {
        state.SkipWithError("does not open");
        return;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

// The same cipher with the same file traffic: the sealed file read and the plain file
// written 1 MiB at a time.
void BM_RawSodiumOpenFile(benchmark::State& state) {
  Files& f = files();
  constexpr std::uint64_t kBatch = 16;
  // Both buffers hold one batch of whole segments and are reused, so memory stays fixed whatever
  // the file's size.
  Bytes sealed(kBatch * seg::kSealedBytes), plain(kBatch * seg::kPlainBytes);
  const std::uint64_t count = seg::count_for_plain(kFileBytes);
  for (auto _ : state) {
    // Both files are opened and closed within each pass, so that cost, the truncation and the
    // final flush of the output are part of the measured time.
    std::ifstream in(f.dir.file("sealed"), std::ios::binary);
    std::ofstream out(f.dir.file("raw-out"), std::ios::binary | std::ios::trunc);
    for (std::uint64_t first = 0; first < count; first += kBatch) {
      // The type is spelled out because size() returns size_t, which is not the same type as
      // uint64_t on every platform, and std::min needs both arguments alike.
      const std::uint64_t len = std::min<std::uint64_t>(
          kBatch * seg::kSealedBytes, f.sealed.size() - first * seg::kSealedBytes);
      in.read(reinterpret_cast<char*>(sealed.data()), static_cast<std::streamsize>(len));
      std::uint64_t done = 0;
      std::uint8_t nonce[12];
      for (std::uint64_t off = 0; off < len; off += seg::kSealedBytes) {
        // The segment's number in the whole file: in the batch that starts at 32, the fourth
        // segment has number 35. Using the position within the batch would give the wrong nonce
        // from the second batch on.
        const std::uint64_t i = first + off / seg::kSealedBytes;
        const std::uint64_t n = std::min(seg::kSealedBytes, len - off);
        nonce_for(i, i + 1 == count, nonce);
        unsigned long long written = 0;
        if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data() + done, &written, nullptr,
                                                      sealed.data() + off, n, nullptr, 0, nonce,
                                                      f.key.data()) != 0) {
          state.SkipWithError("does not open");
          return;
        }
        // Advances by what was actually decrypted, so the plain bytes lie end to end and one write
        // covers the batch, even when its last segment is short.
        done += written;
      }
      out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(done));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

// Every pass hands over the same output path, so from the second pass on the call meets the file
// left by the one before.
void BM_DecryptFile(benchmark::State& state) {
  Files& f = files();
  for (auto _ : state) {
    if (!att::decrypt_file_aad(f.dir.file("sealed"), f.key, {}, kFileBytes, f.dir.file("out"))) {
      state.SkipWithError("does not open");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

// Sealing with the digest over it, as a send computes it once per variant; no yardstick.
void BM_SealerDigest(benchmark::State& state) {
  Files& f = files();
  auto sealer = att::Sealer::open(f.dir.file("plain"), f.key, kFileBytes).value();
  // The same sealer serves every iteration, so the figure describes the work only as long as
  // digest() computes afresh on each call.
  for (auto _ : state) benchmark::DoNotOptimize(sealer.digest());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}

// Wall time decides how many iterations fill the two seconds and is the basis of the reported
// throughput, so waiting on files counts as well as computing.
BENCHMARK(BM_RawSodiumSeal)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_RawSodiumSealFile)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_SealerRanges)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_RawSodiumOpen)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_RawSodiumOpenFile)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_DecryptFile)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_SealerDigest)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// Prints the sealer's and the opener's throughput as a share of libsodium's alone.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  // Keeps the times of plain runs and passes everything on to the console. Failed runs and
  // aggregates are skipped; with repetitions, the last one replaces those before it. The key is
  // the bare function name, without the suffixes that the options add to the printed name.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      // The adjusted times are already per iteration.
      times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The ratios wait until all benchmarks have run, since both halves of a pair must be known. The
  // names must match the benchmark functions exactly: after a rename the line silently disappears.
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("BM_SealerRanges", "BM_RawSodiumSeal");
    ratio("BM_SealerRanges", "BM_RawSodiumSealFile");
    ratio("BM_DecryptFile", "BM_RawSodiumOpen");
    ratio("BM_DecryptFile", "BM_RawSodiumOpenFile");
  }

 private:
  struct Time {
    double wall = 0, cpu = 0;
  };
  // Time is the inverse of speed, so the base's time is divided by ours: 100 ms for libsodium and
  // 125 ms for ours prints 80%. A pair with a missing half, as when a filter leaves one out,
  // prints nothing.
  void ratio(const std::string& ours, const std::string& base) {
    if (!times_.contains(ours) || !times_.contains(base)) return;
    const Time o = times_[ours], b = times_[base];
    GetOutputStream() << ours << ": " << 100.0 * b.wall / o.wall << "% of " << base
                      << " by wall time, " << 100.0 * b.cpu / o.cpu << "% by CPU time\n";
  }
  std::map<std::string, Time> times_;
};

}  // namespace

int main(int argc, char** argv) {
  return orlind::bench::run_reported<RatioReporter>(argc, argv);
}
