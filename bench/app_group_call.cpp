// Group calls on GStreamer's webrtcbin in one process over loopback, with a tone for every
// microphone: for meshes of 2, 3, 4 and 6 members, the process's CPU and memory per member
// while the call runs (CPU as a share of one core; memory as the heap the call holds),
// and the time from pressing call (the controller's start) until
// the caller decodes the first audio of another member. Beside them, in the same run, a
// one-to-one call: two of its peers connected directly, measured the same way. Each iteration
// is one whole call. The ratios printed at the end are each mesh's figure over the one-to-one
// call's (per member against per side). The figures include whatever the build adds (the
// sanitizers of a test build): compare within one run only.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <malloc.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the heap in use (its allocator replaces malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "calls/call_peer.h"
#include "calls/rtc/gst/gst_rtc.h"
#include "group_calls/counting_devices.h"
#include "group_calls/group_mesh.h"
#include "run_reported.h"

namespace {

using namespace orlind::app::calls;
using orlind::app::calls::testing::CountingDevices;
using orlind::app::calls::testing::GroupMesh;

// The steady part of a call over which CPU is measured.
constexpr int kSteadyMs = 3000;
constexpr qint64 kFirstAudio = 480;  // 10 ms at 48 kHz

bool waitFor(const std::function<bool()>& done, int ms, const std::function<void()>& step = {}) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    if (step) step();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) return true;
    QThread::msleep(2);
  }
  return done();
}

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The heap in use, in MiB: what the call holds, whatever pages the allocator keeps.
double heapMiB() {
#if defined(__SANITIZE_ADDRESS__)
  return double(__sanitizer_get_current_allocated_bytes()) / (1024.0 * 1024.0);
#else
  return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
#endif
}

std::unique_ptr<rtc::gst::GstRtcPlatform> platform(std::shared_ptr<CountingDevices> devices) {
  return std::make_unique<rtc::gst::GstRtcPlatform>(std::move(devices),
                                                    rtc::gst::GstRtcOptions{{QStringLiteral("127.0.0.1")}});
}

// What one call cost: CPU (share of one core) and memory per member, and the first audio.
struct CallFigures {
  double cpuPerMember = 0;
  double mibPerMember = 0;
  double firstAudioMs = 0;
};

// Each iteration adds its figures; the report divides the sums by the iterations.
void report(benchmark::State& state, const CallFigures& f) {
  state.SetIterationTime(f.firstAudioMs / 1000.0);
  const auto add = [&](const char* name, double value) {
    auto& counter = state.counters[name];
    counter.flags = benchmark::Counter::kAvgIterations;
    counter.value += value;
  };
  add("cpu_per_member_pct", 100.0 * f.cpuPerMember);
  add("heap_per_member_MiB", f.mibPerMember);
  add("first_audio_ms", f.firstAudioMs);
}

void BM_GroupCallMesh(benchmark::State& state) {
  const int members = int(state.range(0));
  for (auto _ : state) {
    const double before = heapMiB();
    CallFigures f;
    {
      GroupMesh mesh;
      std::vector<std::shared_ptr<CountingDevices>> devices;
      for (int i = 0; i < members; ++i) {
        auto d = std::make_shared<CountingDevices>();
        d->frequency = 300 + 100 * i;
        devices.push_back(d);
        auto rtc = platform(d);
        if (!rtc->ready()) {
          state.SkipWithError("no call media here");
          return;
        }
        mesh.add(GroupCallParticipant{QStringLiteral("m%1").arg(i), 1}, std::move(rtc));
        mesh[size_t(i)].calls.iceServers.clear();
      }
      QElapsedTimer pressed;
      pressed.start();
      mesh[0].controller->start(mesh.chat, QStringLiteral("n"), false);
      mesh.pump();
      for (int i = 1; i < members; ++i) mesh[size_t(i)].controller->join(false);
      const auto pump = [&] { mesh.pump(); };
      if (!waitFor([&] { return devices[0]->streamsWith(kFirstAudio) >= 1; }, 60'000, pump)) {
        state.SkipWithError("the caller heard nobody");
        return;
      }
      f.firstAudioMs = double(pressed.elapsed());
      const bool meshed = waitFor(
          [&] {
            if (!mesh.fullMesh()) return false;
            for (auto& d : devices)
              if (d->streamsWith(kFirstAudio) < members - 1) return false;
            return true;
          },
          60'000, pump);
      if (!meshed) {
        state.SkipWithError("no full mesh");
        return;
      }
      const double cpu0 = cpuSeconds();
      QElapsedTimer steady;
      steady.start();
      waitFor([] { return false; }, kSteadyMs, pump);
      f.cpuPerMember = (cpuSeconds() - cpu0) / (double(steady.elapsed()) / 1000.0) / members;
      f.mibPerMember = (heapMiB() - before) / members;
      for (int i = members; i-- > 0;) mesh[size_t(i)].controller->leave();
      mesh.pump();
      waitFor([] { return false; }, 300, pump);
    }
    report(state, f);
  }
}

// The one-to-one call's two peers, connected directly: the baseline of the same run.
void BM_OneToOneCall(benchmark::State& state) {
  for (auto _ : state) {
    const double before = heapMiB();
    CallFigures f;
    {
      auto devA = std::make_shared<CountingDevices>(), devB = std::make_shared<CountingDevices>();
      devB->frequency = 500;
      auto rtcA = platform(devA), rtcB = platform(devB);
      if (!rtcA->ready() || !rtcB->ready()) {
        state.SkipWithError("no call media here");
        return;
      }
      QElapsedTimer pressed;
      pressed.start();
      auto open = [](CallPeerFactory factory) {
        Later<QList<IceServer>> servers;
        std::shared_ptr<CallPeer> peer;
        factory(servers, false, [&](PeerOpenResult r) {
          if (r) peer = *r;
        });
        servers.complete({});
        waitFor([&] { return peer != nullptr; }, 10'000);
        return peer;
      };
      auto caller = open(webRtcPeerFactory(rtcA.get()));
      auto callee = open(webRtcPeerFactory(rtcB.get()));
      if (!caller || !callee) {
        state.SkipWithError("no peers");
        return;
      }
      std::vector<QString> fromCaller, fromCallee;
      caller->candidates().listen([&](const QString& c) { fromCaller.push_back(c); });
      callee->candidates().listen([&](const QString& c) { fromCallee.push_back(c); });
      // Each step is taken once the one before it has answered.
      std::optional<QString> offer, answer;
      int steps = 0;
      caller->createOffer(false, [&](std::expected<QString, QString> o) {
        if (!o) return;
        offer = mungeOpus(*o);
        caller->setLocal(QStringLiteral("offer"), *offer, [&](PeerStatus) {
          callee->setRemote(QStringLiteral("offer"), *offer, [&](PeerStatus) {
            callee->createAnswer([&](std::expected<QString, QString> a) {
              if (!a) return;
              answer = mungeOpus(*a);
              callee->setLocal(QStringLiteral("answer"), *answer, [&](PeerStatus) {
                caller->setRemote(QStringLiteral("answer"), *answer, [&](PeerStatus) { ++steps; });
              });
            });
          });
        });
      });
      size_t sentA = 0, sentB = 0;
      const auto trickle = [&] {
        if (steps == 0) return;
        for (; sentA < fromCaller.size(); ++sentA) callee->addCandidate(fromCaller[sentA], [](PeerStatus) {});
        for (; sentB < fromCallee.size(); ++sentB) caller->addCandidate(fromCallee[sentB], [](PeerStatus) {});
      };
      if (!waitFor([&] { return devA->streamsWith(kFirstAudio) >= 1; }, 60'000, trickle)) {
        state.SkipWithError("the caller heard nothing");
        return;
      }
      f.firstAudioMs = double(pressed.elapsed());
      waitFor([&] { return devB->streamsWith(kFirstAudio) >= 1; }, 60'000, trickle);
      const double cpu0 = cpuSeconds();
      QElapsedTimer steady;
      steady.start();
      waitFor([] { return false; }, kSteadyMs, trickle);
      f.cpuPerMember = (cpuSeconds() - cpu0) / (double(steady.elapsed()) / 1000.0) / 2;
      f.mibPerMember = (heapMiB() - before) / 2;
      bool closedA = false, closedB = false;
      caller->close([&] { closedA = true; });
      callee->close([&] { closedB = true; });
      waitFor([&] { return closedA && closedB; }, 10'000);
      waitFor([] { return false; }, 300);
    }
    report(state, f);
  }
}
// The baseline runs first, on a process no mesh has run in yet.
BENCHMARK(BM_OneToOneCall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupCallMesh)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Prints each mesh's figures over the one-to-one call's.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      const std::string args = run.run_name.args;
      auto& row = _rows[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
      for (const char* k : {"cpu_per_member_pct", "heap_per_member_MiB", "first_audio_ms"}) {
        const auto it = run.counters.find(k);
        if (it != run.counters.end()) row[k] = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = _rows.find("BM_OneToOneCall");
    if (base == _rows.end()) return;
    for (const auto& [name, row] : _rows) {
      if (name == base->first) continue;
      GetOutputStream() << name << " / BM_OneToOneCall:";
      for (const auto& [k, v] : row) {
        const double b = base->second.count(k) ? base->second.at(k) : 0;
        if (b > 0) GetOutputStream() << " " << k << " " << v / b;
      }
      GetOutputStream() << "\n";
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> _rows;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orlind::bench::run_reported<RatioReporter>(argc, argv);
}
