/*
 * Tests the relay path by having this device call itself. A sender with the microphone's tracks
 * and a receiver exchange offer, answer and candidates in memory, and two statistics readings, a
 * listening time apart, give the quality. One shared record carries the run through the callbacks,
 * which check `finished` before they go on to the next step. Success, error and timeout all end in
 * `finish`, which closes both ends and reports the result.
 */
#include "calls/ui/call_loopback.h"

#include <vector>

#include "calls/call_peer.h"
#include "calls/call_quality.h"
#include "calls/rtc/rtc_platform.h"
#include "shell/simulation_clock.h"

namespace orlind::app::calls {

QList<IceServer> callLoopbackServers(const QList<IceServer>& servers, bool tcp) {
  QList<IceServer> out;
  for (IceServer s : callIceServers(servers, tcp)) {
    QStringList urls;
    // An address that names no transport counts as UDP: `contains` gives false, which equals `tcp`
    // only in the UDP run. One starting with "turns:" fails the prefix test in both runs.
    for (const QString& u : s.urls)
      if (u.startsWith(QLatin1String("turn:")) && u.contains(QLatin1String("transport=tcp")) == tcp) urls << u;
    if (urls.isEmpty()) continue;
    s.urls = urls;
    out << s;
  }
  return out;
}

namespace {

using namespace rtc;

struct Loopback {
  std::shared_ptr<SimulationClock> clock;
  std::function<void(CallLoopbackResult)> done;
  CallLoopbackResult result;
  std::shared_ptr<RtcPeerConnection> sender, receiver;
  std::shared_ptr<RtcStream> mic;
  // Candidates wait here until the end they are meant for has its remote description; WebRTC
  // refuses them before that.
  QStringList senderQueue, receiverQueue;
  bool receiverHasOffer = false, senderHasAnswer = false;
  bool connected = false, finished = false;
  std::optional<SimulationClock::TimerId> timer;
  CallQualityMemory senderMemory, receiverMemory;
  QString mid = QStringLiteral("0");
  int listenMs = kLoopbackListenMs;

  void add(const std::shared_ptr<RtcPeerConnection>& to, const QString& candidate) {
    to->addIceCandidate(RtcCandidate{candidate, mid, 0}, [](RtcStatus) {});  // a refused one is ignored
  }
  void close() {
    if (timer) clock->cancel(*timer);
    timer.reset();
    for (auto* pc : {&sender, &receiver}) {
      if (!*pc) continue;
      // The callback's own copy keeps the connection alive until it has closed, and only then is
      // it disposed; the record lets go of it at once.
      auto keep = *pc;
      keep->close([keep](RtcStatus) { keep->dispose(); });
      pc->reset();
    }
    if (mic) {
      for (auto& t : mic->tracks()) t->stop();
      mic->release();
      mic.reset();
    }
  }
  // Success, error or timeout, whichever comes first, makes the report; later ones return at the
  // flag. The flag is set before closing, so a callback that arrives during the close finds the
  // run over.
  void finish(std::optional<QString> detail) {
    if (finished) return;
    finished = true;
    result.detail = std::move(detail);
    close();
    auto d = std::move(done);
    if (d) d(result);
  }
};

using LoopP = std::shared_ptr<Loopback>;

void fail(const LoopP& l, const QString& error) { l->finish(error); }

// Reads the sender, then the receiver, and hands both on together. A failed reading becomes an
// empty list and does not fail the run; `next` is not called once the run has finished.
void readBoth(const LoopP& l, std::function<void(std::vector<RtcStatsReport>, std::vector<RtcStatsReport>)> next) {
  if (l->finished) return;
  l->sender->getStats([l, next](RtcResult<std::vector<RtcStatsReport>> a) {
    if (l->finished) return;
    auto sent = a ? *a : std::vector<RtcStatsReport>{};
    l->receiver->getStats([l, next, sent](RtcResult<std::vector<RtcStatsReport>> b) {
      if (l->finished) return;
      next(sent, b ? *b : std::vector<RtcStatsReport>{});
    });
  });
}

void measure(const LoopP& l) {
  l->result.connected = true;
  readBoth(l, [l](std::vector<RtcStatsReport> s1, std::vector<RtcStatsReport> r1) {
    const QDateTime at = l->clock->now();
    // The quality returned here is dropped: the calls are made for the two memories, which the
    // second reading is given again after the listening time.
    callQualityFrom(s1, l->senderMemory, at);
    callQualityFrom(r1, l->receiverMemory, at);
    l->timer = l->clock->schedule(l->listenMs, [l] {
      l->timer.reset();
      readBoth(l, [l](std::vector<RtcStatsReport> s2, std::vector<RtcStatsReport> r2) {
        const QDateTime now = l->clock->now();
        const CallQuality s = callQualityFrom(s2, l->senderMemory, now);
        const CallQuality r = callQualityFrom(r2, l->receiverMemory, now);
        CallQuality q;
        q.rttMs = s.rttMs ? s.rttMs : r.rttMs;
        // When both ends know the loss, the worse one counts: 2 and 5 percent give 5. A single
        // known value stands alone, and none leaves it empty.
        if (s.lossPercent && r.lossPercent)
          q.lossPercent = std::max(*s.lossPercent, *r.lossPercent);
        else
          q.lossPercent = s.lossPercent ? s.lossPercent : r.lossPercent;
        // Only the sender is given tracks, so jitter and receive rate come from the receiver and
        // the send rate from the sender.
        q.jitterMs = r.jitterMs;
        q.receiveKbps = r.receiveKbps;
        q.sendKbps = s.sendKbps;
        q.route = s.route;
        q.stale = false;
        l->result.quality = q;
        l->finish(std::nullopt);
      });
    });
  });
}

// Each description is set on the side that made it before the other side takes it, and an error at
// any step ends the run. Once a side has its remote description, its flag sends later candidates
// straight in and the queued ones are added.
void negotiate(const LoopP& l) {
  l->sender->createOffer({}, [l](RtcResult<QString> offer) {
    if (l->finished) return;
    if (!offer) return fail(l, offer.error());
    const QString o = mungeOpus(*offer);
    l->sender->setLocalDescription(QStringLiteral("offer"), o, [l, o](RtcStatus st) {
      if (l->finished) return;
      if (!st) return fail(l, st.error());
      l->receiver->setRemoteDescription(QStringLiteral("offer"), o, [l](RtcStatus st2) {
        if (l->finished) return;
        if (!st2) return fail(l, st2.error());
        l->receiverHasOffer = true;
        for (const QString& c : std::exchange(l->senderQueue, {})) l->add(l->receiver, c);
        l->receiver->createAnswer([l](RtcResult<QString> answer) {
          if (l->finished) return;
          if (!answer) return fail(l, answer.error());
          const QString a = mungeOpus(*answer);
          l->receiver->setLocalDescription(QStringLiteral("answer"), a, [l, a](RtcStatus st3) {
            if (l->finished) return;
            if (!st3) return fail(l, st3.error());
            l->sender->setRemoteDescription(QStringLiteral("answer"), a, [l](RtcStatus st4) {
              if (l->finished) return;
              if (!st4) return fail(l, st4.error());
              l->senderHasAnswer = true;
              for (const QString& c : std::exchange(l->receiverQueue, {})) l->add(l->sender, c);
            });
          });
        });
      });
    });
  });
}

void start(const LoopP& l, RtcPlatform& platform, const QList<IceServer>& relays) {
  const RtcConfiguration config = callRtcConfiguration(relays, true);
  auto s = platform.createPeerConnection(config);
  if (!s) return fail(l, s.error());
  l->sender = *s;
  auto r = platform.createPeerConnection(config);
  if (!r) return fail(l, r.error());
  l->receiver = *r;
  if (l->mic)
    for (auto& t : l->mic->tracks()) (void)l->sender->addTrack(t, l->mic);
  // The record owns the connections, so handlers holding it strongly would form a ring that keeps
  // all of them alive.
  std::weak_ptr<Loopback> weak = l;
  l->sender->setOnIceCandidate([weak](QString c) {
    auto l = weak.lock();
    if (!l || l->finished) return;
    // Only the sender's candidates set this flag, which later chooses the timeout's wording.
    if (c.contains(QLatin1String(" typ relay"))) l->result.relay = true;
    if (l->receiverHasOffer)
      l->add(l->receiver, c);
    else
      l->senderQueue << c;
  });
  l->receiver->setOnIceCandidate([weak](QString c) {
    auto l = weak.lock();
    if (!l || l->finished) return;
    if (l->senderHasAnswer)
      l->add(l->sender, c);
    else
      l->receiverQueue << c;
  });
  l->sender->setOnConnectionState([weak](RtcConnectionState state) {
    auto l = weak.lock();
    if (!l || l->finished || l->connected || state != RtcConnectionState::connected) return;
    l->connected = true;
    // `measure` puts its listening timer in the same field, perhaps before it returns, so the
    // connect wait is taken out first and cancelled by its own id.
    const auto wait = std::exchange(l->timer, std::nullopt);
    measure(l);
    if (wait) l->clock->cancel(*wait);
  });
  // The wait holds the run until it connects or gives up.
  l->timer = l->clock->schedule(kLoopbackConnectMs, [l] {
    if (l->finished) return;
    l->timer.reset();
    l->finish(l->result.relay ? QStringLiteral("no audio path through the relay") : QStringLiteral("no relay address"));
  });
  negotiate(l);
}

}  // namespace

void runWebRtcLoopback(RtcPlatform& platform, std::shared_ptr<SimulationClock> clock, const QList<IceServer>& servers,
                       bool tcp, std::function<void(CallLoopbackResult)> done, int listenMs) {
  const QList<IceServer> relays = callLoopbackServers(servers, tcp);
  auto l = std::make_shared<Loopback>();
  l->clock = clock ? std::move(clock) : systemSimulationClock();
  l->done = std::move(done);
  l->listenMs = listenMs;
  l->result.tcp = tcp;
  // `done` is called before this function returns, with `server` still false and no detail.
  if (relays.isEmpty()) return l->finish(std::nullopt);
  l->result.server = true;
  RtcMediaConstraints mic;
  mic.audio = RtcAudioConstraints{};
  // Held as a bare pointer until the microphone request answers, so the platform has to live at
  // least that long.
  RtcPlatform* p = &platform;
  // Without a microphone the path is still tested, silently.
  platform.getUserMedia(mic, [l, p, relays](std::expected<std::shared_ptr<RtcStream>, RtcMediaError> stream) {
    if (stream) l->mic = *stream;
    start(l, *p, relays);
  });
}

}  // namespace orlind::app::calls
