// The time from `send_text` returning to the envelope being in the recipient's
// inbox at the loopback service, through a real messenger (its engine, outbox,
// Olm session and WebSocket), beside a bare session of another device that
// writes a send frame of the same size straight to the same service. Both are
// timed from the caller's side to the moment the service has queued the
// envelope; the figures are the median and the 99th percentile, and the
// messenger's median as a multiple of the bare one. Before each send both
// sides are left idle for a moment, as a person typing leaves them: the
// messenger's engine is then waiting on its socket, the case a send must
// wake it from.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hub.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "service.h"
#include "support/frames.h"
#include "support/messenger_config.h"
#include "support/online_device.h"
#include "test_support/temp_dir.h"

namespace {

using namespace orlind;
using namespace orlind::testsvc;
using namespace orlind::testsvc::testing;
using Clock = std::chrono::steady_clock;
using test_support::TempDir;

constexpr auto kLimit = std::chrono::seconds(10);
// Long enough for the engine to finish with the previous send and go back to
// waiting on its socket; never part of a timed figure.
constexpr auto kIdle = std::chrono::milliseconds(30);

// One service, one messenger sending to a device that only receives, and a
// bare sender; made on first use, dropped before the process ends.
struct World {
  std::unique_ptr<TestService> svc;
  std::unique_ptr<Device> bob;
  v1::DeviceCredentials alice;
  v1::DeviceCredentials carol;
  std::unique_ptr<RawClient> carol_session;
  TempDir dir{"orlind-bench-send"};
  std::unique_ptr<messenger::Messenger> messenger;
  std::size_t ciphertext_size = 0;
  double bare_median_us = 0;

  std::uint64_t bob_seq() {
    std::uint64_t seq = 0;
    (void)svc->inspect([&](const Hub& hub) { seq = hub.device(bob->address())->last_seq; });
    return seq;
  }

  // Waits until the service has queued an envelope past `before` for the
  // recipient; the moment it saw it, or nothing after the bound.
  std::optional<Clock::time_point> arrival(std::uint64_t before) {
    std::optional<Clock::time_point> at;
    const bool ok = svc->wait_until(
        [&](const Hub& hub) {
          if (hub.device(bob->address())->last_seq <= before) return false;
          at = Clock::now();
          return true;
        },
        kLimit);
    return ok ? at : std::nullopt;
  }

  bool send_text(const std::string& text) {
    messenger::outbound::TextMessage m;
    m.chat_id = bob->creds.user_id();
    m.text = text;
    return messenger::facade::send_text(*messenger, m).has_value();
  }
};

World* g_world = nullptr;

World* world() {
  if (g_world) return g_world;
  auto w = std::make_unique<World>();
  auto svc = TestService::start();
  if (!svc) std::abort();
  w->svc = std::move(*svc);
  w->bob = online(*w->svc, "+15550009001", "bob receiver");
  auto alice = w->svc->add_device("+15550009002", "alice laptop");
  auto carol = w->svc->add_device("+15550009003", "carol bare");
  if (!w->bob || !alice || !carol) std::abort();
  w->alice = *alice;
  w->carol = *carol;
  w->carol_session = greet(*w->svc, w->carol);
  if (!w->carol_session) std::abort();

  messenger::OpenOptions options;
  options.sweep_media = false;
  auto m = messenger::Messenger::open(config_for(*w->svc, w->alice, w->dir.path()),
                                      std::move(options));
  if (!m) std::abort();
  w->messenger = std::move(*m);
  const Address a{w->alice.user_id(), w->alice.device_id()};
  if (!w->svc->wait_until(
          [&](const Hub& hub) {
            const DeviceState* d = hub.device(a);
            return d != nullptr && d->keys.has_value() && hub.connected(a);
          },
          kLimit))
    std::abort();
  // The first sends set up the Olm session; the size of a settled one is the yardstick's.
  for (int i = 0; i < 3; ++i) {
    const auto before = w->bob_seq();
    if (!w->send_text("warm-up") || !w->arrival(before)) std::abort();
  }
  (void)w->svc->inspect([&](const Hub& hub) {
    const auto& inbox = hub.device(w->bob->address())->inbox;
    if (!inbox.empty()) w->ciphertext_size = inbox.rbegin()->second.envelope().ciphertext().size();
  });
  g_world = w.release();
  return g_world;
}

void report(benchmark::State& state, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return;
  const double median = us[us.size() / 2];
  const double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
}

// The yardstick: a bare session writes one send frame and the service queues it.
void BM_BareSessionSend(benchmark::State& state) {
  World* w = world();
  std::vector<double> us;
  std::uint64_t n = 0;
  const std::string ciphertext(std::max<std::size_t>(w->ciphertext_size, 1), 'c');
  for (auto _ : state) {
    ++n;
    v1::ClientFrame f;
    f.set_request_id(n);
    v1::Envelope e = envelope(w->carol, w->bob->address(), ciphertext);
    std::string id(16, '\0');
    for (int i = 0; i < 8; ++i) id[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    e.set_envelope_id(id);
    *f.mutable_send()->add_envelopes() = std::move(e);
    std::this_thread::sleep_for(kIdle);
    const auto before = w->bob_seq();
    w->carol_session->send(f);
    const auto sent = Clock::now();
    auto at = w->arrival(before);
    if (!at) {
      state.SkipWithError("the envelope did not arrive");
      break;
    }
    const double d = std::chrono::duration<double, std::micro>(*at - sent).count();
    state.SetIterationTime(d / 1e6);
    us.push_back(d);
    (void)w->carol_session->answer_to(n);
  }
  report(state, us);
  if (!us.empty()) {
    std::sort(us.begin(), us.end());
    w->bare_median_us = us[us.size() / 2];
  }
}

// The messenger: from send_text's return to the envelope queued for the recipient.
void BM_MessengerSend(benchmark::State& state) {
  World* w = world();
  std::vector<double> us;
  for (auto _ : state) {
    std::this_thread::sleep_for(kIdle);
    const auto before = w->bob_seq();
    if (!w->send_text("a message of ordinary length, typed by hand")) {
      state.SkipWithError("send_text failed");
      break;
    }
    const auto returned = Clock::now();
    auto at = w->arrival(before);
    if (!at) {
      state.SkipWithError("the envelope did not arrive");
      break;
    }
    const double d = std::chrono::duration<double, std::micro>(*at - returned).count();
    state.SetIterationTime(d / 1e6);
    us.push_back(d);
  }
  report(state, us);
  if (!us.empty() && w->bare_median_us > 0) {
    std::sort(us.begin(), us.end());
    state.counters["x_bare_median"] = us[us.size() / 2] / w->bare_median_us;
  }
}

BENCHMARK(BM_BareSessionSend)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessengerSend)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The messenger closes before the service it talks to stops.
  if (g_world) {
    g_world->messenger->close();
    delete g_world;
  }
  return 0;
}
