// Olm and Megolm per message: our implementation beside libolm's. Olm sessions are set up
// the same way on both sides and carry messages of the same size; the Megolm decryptions
// of both run over the very same messages, one at a time and as runs of 1,000 in order and
// shuffled.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "crypto/megolm/inbound_group_session.h"
#include "crypto/megolm/outbound_group_session.h"
#include "crypto/olm/account.h"
#include "olm/libolm_peer.h"

namespace {

using namespace orlind::crypto;
namespace lo = orlind::test::libolm;
using Bytes = std::vector<std::uint8_t>;

const std::string kPlain(256, 'p');
const Bytes kPlainBytes(kPlain.begin(), kPlain.end());

struct OurPair {
  olm::Account alice = olm::Account::create();
  olm::Account bob = olm::Account::create();
  std::optional<olm::Session> a, b;
  OurPair() {
    bob.generate_one_time_keys(1);
    a.emplace(*alice.create_outbound_session(bob.curve25519_key(), bob.unpublished_one_time_keys()[0].key));
    auto in = bob.create_inbound_session(alice.curve25519_key(), a->encrypt(kPlainBytes).bytes);
    b.emplace(std::move(in->session));
    (void)a->decrypt(b->encrypt(kPlainBytes));
  }
};

struct TheirPair {
  lo::Account alice, bob;
  std::unique_ptr<lo::Session> a, b;
  TheirPair() {
    auto otks = bob.one_time_keys(1);
    a = lo::Session::outbound(alice, bob.curve25519(), otks.begin()->second);
    auto [t, m] = a->encrypt(kPlain);
    b = lo::Session::inbound(bob, alice.curve25519(), m);
    (void)b->decrypt(t, m);
    auto [t2, m2] = b->encrypt(kPlain);
    (void)a->decrypt(t2, m2);
  }
};

void OlmEncryptOurs(benchmark::State& state) {
  OurPair p;
  for (auto _ : state) benchmark::DoNotOptimize(p.a->encrypt(kPlainBytes));
}
BENCHMARK(OlmEncryptOurs);

void OlmEncryptLibolm(benchmark::State& state) {
  TheirPair p;
  for (auto _ : state) benchmark::DoNotOptimize(p.a->encrypt(kPlain));
}
BENCHMARK(OlmEncryptLibolm);

void OlmDecryptOurs(benchmark::State& state) {
  OurPair p;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = p.a->encrypt(kPlainBytes);
    state.ResumeTiming();
    benchmark::DoNotOptimize(p.b->decrypt(m));
  }
}
BENCHMARK(OlmDecryptOurs);

void OlmDecryptLibolm(benchmark::State& state) {
  TheirPair p;
  for (auto _ : state) {
    state.PauseTiming();
    auto [t, m] = p.a->encrypt(kPlain);
    state.ResumeTiming();
    benchmark::DoNotOptimize(p.b->decrypt(t, m));
  }
}
BENCHMARK(OlmDecryptLibolm);

void MegolmEncryptOurs(benchmark::State& state) {
  auto s = megolm::OutboundGroupSession::create();
  for (auto _ : state) benchmark::DoNotOptimize(s.encrypt(kPlainBytes));
}
BENCHMARK(MegolmEncryptOurs);

void MegolmEncryptLibolm(benchmark::State& state) {
  lo::OutboundGroup s;
  for (auto _ : state) benchmark::DoNotOptimize(s.encrypt(kPlain));
}
BENCHMARK(MegolmEncryptLibolm);

// One stream of messages from a libolm sender, read in order by both receivers.
struct GroupStream {
  lo::OutboundGroup sender;
  Bytes key = sender.session_key();
  std::vector<Bytes> messages;
  GroupStream() {
    for (int i = 0; i < 4096; ++i) messages.push_back(sender.encrypt(kPlain));
  }
};

GroupStream& stream() {
  static GroupStream s;
  return s;
}

void MegolmDecryptOurs(benchmark::State& state) {
  auto& s = stream();
  auto in = *megolm::InboundGroupSession::from_session_key(s.key);
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == s.messages.size()) {
      state.PauseTiming();
      in = *megolm::InboundGroupSession::from_session_key(s.key);
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(in.decrypt(s.messages[i++]));
  }
}
BENCHMARK(MegolmDecryptOurs);

void MegolmDecryptLibolm(benchmark::State& state) {
  auto& s = stream();
  auto in = lo::InboundGroup::from_key(s.key);
  std::size_t i = 0;
  for (auto _ : state) {
    if (i == s.messages.size()) {
      state.PauseTiming();
      in = lo::InboundGroup::from_key(s.key);
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(in->decrypt(s.messages[i++]));
  }
}
BENCHMARK(MegolmDecryptLibolm);

// A run of 1,000 messages read by a fresh receiver, either in order or in one fixed shuffled
// order (as a backlog or a gap-filling fetch delivers them). Both sides read the same messages
// in the same order; a run is one iteration.
constexpr std::size_t kRun = 1000;

const std::vector<std::size_t>& run_order(bool shuffled) {
  static const std::vector<std::size_t> in_order = [] {
    std::vector<std::size_t> v(kRun);
    for (std::size_t i = 0; i < kRun; ++i) v[i] = i;
    return v;
  }();
  static const std::vector<std::size_t> mixed = [] {
    std::vector<std::size_t> v = in_order;
    std::uint64_t x = 0x9E3779B97F4A7C15u;  // a fixed xorshift sequence: every run alike
    for (std::size_t i = v.size() - 1; i > 0; --i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::swap(v[i], v[x % (i + 1)]);
    }
    return v;
  }();
  return shuffled ? mixed : in_order;
}

void MegolmDecryptRunOurs(benchmark::State& state) {
  auto& s = stream();
  const auto& order = run_order(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto in = *megolm::InboundGroupSession::from_session_key(s.key);
    state.ResumeTiming();
    for (std::size_t i : order) {
      auto plain = in.decrypt(s.messages[i]);
      if (!plain) std::abort();
      benchmark::DoNotOptimize(plain);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRun));
}
BENCHMARK(MegolmDecryptRunOurs)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void MegolmDecryptRunLibolm(benchmark::State& state) {
  auto& s = stream();
  const auto& order = run_order(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    auto in = lo::InboundGroup::from_key(s.key);
    state.ResumeTiming();
    for (std::size_t i : order) {
      auto plain = in->decrypt(s.messages[i]);
      if (!plain) std::abort();
      benchmark::DoNotOptimize(plain);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRun));
}
BENCHMARK(MegolmDecryptRunLibolm)
    ->ArgName("shuffled")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
