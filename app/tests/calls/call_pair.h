#pragma once

// Two call controllers wired back to back: each has its own fake WebRTC platform (one shared
// network) and a fake transport whose sends reach the other side through the core's signal
// forms, as the messenger would carry them. Time moves only when a test advances the clock.

#include <QCoreApplication>

#include <deque>

#include "calls/call_controller.h"
#include "harness/fake_rtc.h"
#include "orlind_bridge_gen/records/call_signal_in.h"
#include "orlind_bridge_gen/records/call_signal_out.h"

namespace orlind::app::calls::testing {

struct LoggedEvent {
  QString event;
  QVariantMap fields;
};

// A call platform that remembers the end causes, the incoming alerts and the ongoing notices
// it was told.
class RecordingPlatform : public NoCallPlatform {
 public:
  void cancelOngoing(CallEndCause cause) override { causes.push_back(cause); }
  void showIncoming(const IncomingTexts& texts) override { alerts.push_back(texts); }
  void showOngoing(const QString& title, const QString& text, const QString&, const QString&) override {
    ongoing << title + " | " + text;
  }
  std::vector<CallEndCause> causes;
  std::vector<IncomingTexts> alerts;
  QStringList ongoing;
};

struct Side {
  QString user;
  quint32 device;
  rtc::FakeRtcPlatform rtc;
  FakeCallTransport transport;
  std::shared_ptr<SilentCallSounds> sounds = std::make_shared<SilentCallSounds>();
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  std::shared_ptr<CellularCalls> cellular = std::make_shared<CellularCalls>();
  std::vector<LoggedEvent> events;
  MicPermission mic = MicPermission::granted;
  // What asking the person for the microphone during a call answers, and how often it was
  // asked; how often the system's settings were opened.
  MicPermission asked = MicPermission::granted;
  int micRequests = 0, settingsOpened = 0;
  // The sound devices the computer has, asked as a call starts or is answered.
  CallAudioDevices devices;
  // Who the peers are; missing: nobody is known.
  std::function<PeerIdentity(const QString&)> identity;
  std::unique_ptr<CallController> controller;

  Side(QString u, quint32 d, std::shared_ptr<rtc::FakeRtcNetwork> net) : user(std::move(u)), device(d), rtc(net) {}

  int count(const QString& event) const {
    int n = 0;
    for (auto& e : events) n += e.event == event;
    return n;
  }
  std::vector<CallSignalOut> sentOf(CallSignalKind kind) const {
    std::vector<CallSignalOut> out;
    for (auto& s : transport.sent)
      if (s.signal.kind == kind) out.push_back(s.signal);
    return out;
  }
  std::optional<CallPhase> phase() const {
    auto& s = controller->state();
    return s ? std::optional<CallPhase>(s->phase) : std::nullopt;
  }
};

// What a side's call has logged under one event name, in order.
inline std::vector<QVariantMap> eventsOf(const Side& s, const QString& name) {
  std::vector<QVariantMap> out;
  for (auto& e : s.events)
    if (e.event == name) out.push_back(e.fields);
  return out;
}

inline rtc::FakePeerConnection& connectionOf(Side& s) { return *s.rtc.connections.back(); }

inline std::optional<CallOutcome> outcomeOf(const FakeCallTransport& t) {
  if (t.records.empty()) return std::nullopt;
  return t.records.back().outcome;
}

// Statistics of a live link whose counters move as the test says.
struct Counters {
  qint64 bytesIn = 0, bytesOut = 0, packetsIn = 0, samplesIn = 0, responses = 0;
  double energyIn = 0;
  qint64 bytesInStep = 4000, packetsStep = 50, samplesStep = 48000;
  double energyStep = 0.01;
  std::vector<rtc::RtcStatsReport> next() {
    bytesIn += bytesInStep;
    bytesOut += 4000;
    packetsIn += packetsStep;
    samplesIn += samplesStep;
    energyIn += energyStep;
    ++responses;
    return {{"T", "transport", {{"selectedCandidatePairId", "P"}}},
            {"P", "candidate-pair",
             {{"currentRoundTripTime", 0.05}, {"responsesReceived", responses}, {"bytesSent", bytesOut},
              {"bytesReceived", bytesIn}, {"localCandidateId", "L"}}},
            {"L", "local-candidate", {{"candidateType", "host"}}},
            {"I", "inbound-rtp",
             {{"kind", "audio"}, {"packetsReceived", packetsIn}, {"packetsLost", 0}, {"jitter", 0.004},
              {"totalSamplesReceived", samplesIn}, {"totalAudioEnergy", energyIn}, {"bytesReceived", bytesIn}}}};
  }
};

// The core's form of a signal as it arrives at the other side.
inline CallSignalIn carried(const Side& from, const QByteArray& callId, const CallSignalOut& out, QDateTime at) {
  const bridge::CallSignalOut wire = call_forms::toCore(out);
  bridge::CallSignalIn in;
  in.peer = from.user;
  in.deviceId = from.device;
  in.callId = callId;
  in.kind = wire.kind;
  in.sdp = wire.sdp;
  in.candidates = wire.candidates;
  in.iceRestart = wire.iceRestart;
  in.reason = wire.reason;
  in.sentAtMs = at.toMSecsSinceEpoch();
  in.video = wire.video;
  in.videoCapable = sdpHasVideo(wire.sdp);
  in.callbackInMinutes = wire.callbackInMinutes;
  return call_forms::fromCore(in);
}

class CallPair {
 public:
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  std::shared_ptr<rtc::FakeRtcNetwork> net = std::make_shared<rtc::FakeRtcNetwork>();
  Side a{QStringLiteral("alice"), 1, net};
  Side b{QStringLiteral("bob"), 7, net};
  // Signals on their way, delivered by pump() in the order they were sent.
  std::deque<std::pair<Side*, CallSignalIn>> wire;
  bool carry = true;

  explicit CallPair(bool withTurn = false) {
    for (Side* s : {&a, &b}) {
      Side* other = s == &a ? &b : &a;
      s->transport.onSend = [this, s, other](const FakeCallTransport::Sent& sent) {
        if (carry && sent.peerUserId == other->user)
          wire.emplace_back(other, carried(*s, sent.callId, sent.signal, clock->now()));
      };
      if (withTurn)
        s->transport.iceServers = {IceServer{{QStringLiteral("stun:turn.test:3478"), QStringLiteral("turn:turn.test:3478?transport=udp")},
                                             QStringLiteral("u"), QStringLiteral("p")}};
      CallControllerParts parts;
      parts.transport = &s->transport;
      parts.clock = clock;
      parts.sounds = s->sounds;
      parts.platform = s->platform;
      parts.cellular = s->cellular;
      parts.peerFactory = webRtcPeerFactory(&s->rtc, clockFn());
      parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(&s->rtc, clockFn());
      parts.askMic = [s](const QString&, std::function<void(MicPermission)> done) { done(s->mic); };
      parts.requestMic = [s](std::function<void(MicPermission)> done) {
        ++s->micRequests;
        done(s->asked);
      };
      parts.openMicSettings = [s] { ++s->settingsOpened; };
      parts.audioDevices = [s] { return s->devices; };
      parts.identity = [s](const QString& user) { return s->identity ? s->identity(user) : PeerIdentity{}; };
      parts.connLog = [s](const QString& e, const QVariantMap& f) { s->events.push_back({e, f}); };
      s->controller = std::make_unique<CallController>(parts);
    }
  }
  ~CallPair() {
    a.controller.reset();
    b.controller.reset();
  }

  std::shared_ptr<std::function<QDateTime()>> clockFn() {
    auto c = clock;
    return std::make_shared<std::function<QDateTime()>>([c] { return c->now(); });
  }

  // Runs every queued step on both sides until nothing moves.
  void pump() {
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 10000; ++rounds) {
      QCoreApplication::processEvents();
      int n = a.rtc.drain() + b.rtc.drain();
      while (!wire.empty()) {
        auto [to, signal] = wire.front();
        wire.pop_front();
        to->transport.deliver(signal);
        ++n;
      }
      quiet = n == 0 ? quiet + 1 : 0;
    }
  }
  // Moves time on in small steps, running everything that falls due.
  void advance(int ms, int step = 50) {
    for (int done = 0; done < ms; done += step) {
      clock->advance(std::min(step, ms - done));
      pump();
    }
  }
  // Up to a connected call: placed by a, answered by b.
  void connect(bool video = false) {
    a.controller->startCall(b.user, video);
    pump();
    b.controller->accept(video);
    pump();
    advance(400);
  }
};

}  // namespace orlind::app::calls::testing
