/*
 * Turns WebRTC statistics into quality readings, link levels and a sending bitrate.
 * callQualityFrom compares the counters of a report with those left in CallQualityMemory by the
 * previous reading, so one memory must stay with one connection and be read in time order. Both
 * callLinkLevel and CallBitrateLadder::sample judge the resulting CallQuality, the ladder also by
 * its run of earlier readings. callLiveStatsFrom keeps no memory; the playout functions compare
 * two of its snapshots.
 */
#include "calls/call_quality.h"

#include <algorithm>
#include <map>
#include <utility>

namespace orlind::app::calls {

namespace {

// Half a second of audio in 20 ms packets.
constexpr qint64 kMinLossPackets = 25;
// One packet per this much of a reading's span is a quarter of what 20 ms packets give. A
// stream whose far end sent fewer was not sent steadily (its capture stalled and gave its
// audio in bursts, or it paused): its jitter then tells how the far end paced its packets,
// not how the link carried them.
constexpr qint64 kSteadyPacketMs = 80;

// A number, a numeric text, or nothing.
std::optional<double> num(const QVariantMap& m, const char* key) {
  const auto it = m.find(QLatin1String(key));
  if (it == m.end()) return std::nullopt;
  const QVariant& v = *it;
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return v.toDouble();
    case QMetaType::QString: {
      bool ok = false;
      const double d = v.toString().trimmed().toDouble(&ok);
      return ok ? std::optional<double>(d) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Fractions are cut toward zero, so 12.9 reads as 12.
std::optional<qint64> whole(const QVariantMap& m, const char* key) {
  auto d = num(m, key);
  if (!d) return std::nullopt;
  return qint64(*d);
}

QString kindOf(const rtc::RtcStatsReport& r) {
  if (r.values.contains(QStringLiteral("kind"))) return r.values.value(QStringLiteral("kind")).toString();
  return r.values.value(QStringLiteral("mediaType")).toString();
}

// Tells a report that names no kind from one of another kind: callQualityFrom accepts a
// remote-inbound-rtp report without a kind as audio.
bool hasKind(const rtc::RtcStatsReport& r) {
  return r.values.contains(QStringLiteral("kind")) || r.values.contains(QStringLiteral("mediaType"));
}

// Missing and null values both become the text "null", so the joined key keeps its number of parts
// and their places.
QString keyPart(const QVariantMap& m, const char* key) {
  const auto it = m.find(QLatin1String(key));
  if (it == m.end() || !it->isValid() || it->isNull()) return QStringLiteral("null");
  return it->toString();
}

// A counter that fell, as after a restarted stream, gives nothing instead of a negative
// difference. An unchanged one gives 0, which callers treat as a real measurement.
template <class T>
std::optional<T> delta(const std::optional<T>& before, const std::optional<T>& now) {
  if (!before || !now || *now < *before) return std::nullopt;
  return *now - *before;
}

}  // namespace

// A changed key opens a new window; the same key stays fresh until kWindowMs after it was first
// seen. Without a key there is nothing to compare, so the reading passes as fresh and the
// remembered key is left alone.
bool CallStatsFreshness::fresh(const std::optional<QString>& key, const QDateTime& now) {
  if (!key) return true;
  if (_lastKey && *_lastKey == *key && _since) return _since->msecsTo(now) < kWindowMs;
  _lastKey = key;
  _since = now;
  return true;
}

CallQuality callQualityFrom(const std::vector<rtc::RtcStatsReport>& reports, CallQualityMemory& mem,
                            const QDateTime& now) {
  std::map<QString, const rtc::RtcStatsReport*> byId;
  for (const auto& r : reports) byId[r.id] = &r;

  // The pair selected by the transport wins. When no transport names one, or the named id is not
  // among the reports, the loop below falls back to the first nominated pair that succeeded.
  const rtc::RtcStatsReport* pair = nullptr;
  for (const auto& r : reports) {
    if (r.type != QLatin1String("transport")) continue;
    const QVariant id = r.values.value(QStringLiteral("selectedCandidatePairId"));
    if (id.typeId() == QMetaType::QString) {
      auto it = byId.find(id.toString());
      pair = it == byId.end() ? nullptr : it->second;
    }
  }

  std::optional<qint64> lost, received;
  std::optional<double> localJitter, remoteLoss, remoteJitter, rtt;
  std::optional<QString> remoteKey;
  bool audioIn = false;
  for (const auto& r : reports) {
    const auto& v = r.values;
    if (r.type == QLatin1String("candidate-pair")) {
      if (!pair && v.value(QStringLiteral("nominated")).toBool() &&
          v.value(QStringLiteral("state")).toString() == QLatin1String("succeeded"))
        pair = &r;
    } else if (r.type == QLatin1String("inbound-rtp") && kindOf(r) == QLatin1String("audio")) {
      // A connection may list an incoming audio stream that carries nothing beside the one
      // that does, in either order: the one that brought the most packets is read, all its
      // values together, so that readings never mix the two.
      const auto got = whole(v, "packetsReceived");
      // With streams of 0 and 500 packets the second replaces the first; in the opposite order the
      // empty one is skipped. On a tie the earlier stream stays.
      if (audioIn && got.value_or(0) <= received.value_or(0)) continue;
      audioIn = true;
      lost = whole(v, "packetsLost");
      received = got;
      // Cleared first, so that a stream without a jitter value does not inherit that of the stream
      // it replaces.
      localJitter.reset();
      if (auto x = num(v, "jitter")) localJitter = *x * 1000;
    } else if (r.type == QLatin1String("remote-inbound-rtp") && (!hasKind(r) || kindOf(r) == QLatin1String("audio"))) {
      // WebRTC reports the loss as a fraction and times in seconds: 0.05 becomes 5 percent, and a
      // jitter of 0.03 becomes 30 ms.
      if (auto x = num(v, "fractionLost")) remoteLoss = *x * 100;
      if (auto x = num(v, "jitter")) remoteJitter = *x * 1000;
      if (auto x = num(v, "roundTripTime"); x && *x > 0) rtt = *x * 1000;
      // These values move when a new report comes from the far end. If all six stay the same past
      // the freshness window, the remote loss, jitter and round trip are no longer used.
      QStringList parts;
      for (const char* k : {"reportsReceived", "roundTripTimeMeasurements", "totalRoundTripTime", "packetsLost",
                            "fractionLost", "jitter"})
        parts << keyPart(v, k);
      remoteKey = parts.join(QLatin1Char('|'));
    }
  }

  CallQuality q;
  const bool remoteFresh = mem.remoteFreshness.fresh(remoteKey, now);
  q.stale = !remoteFresh;
  if (!remoteFresh) rtt.reset();

  if (pair) {
    const auto& v = pair->values;
    const auto pairRtt = num(v, "currentRoundTripTime");
    if (auto a = num(v, "availableOutgoingBitrate"); a && *a > 0) q.availableOutgoingBitrate = a;
    if (!mem.pairId || *mem.pairId != pair->id) mem.pairFreshness.reset();
    std::optional<QString> pairKey;
    // Without responsesReceived the key stays empty, and the pair's round trip then counts as
    // fresh.
    if (v.contains(QStringLiteral("responsesReceived")))
      pairKey = pair->id + QLatin1Char('|') + v.value(QStringLiteral("responsesReceived")).toString();
    const bool pairFresh = mem.pairFreshness.fresh(pairKey, now);
    if (!pairFresh) q.stale = true;
    // A fresh, positive round trip of the pair replaces the one from the far end's report.
    // Otherwise that one remains, if it was fresh itself.
    if (pairRtt && *pairRtt > 0 && pairFresh) rtt = *pairRtt * 1000;
    if (auto it = byId.find(v.value(QStringLiteral("localCandidateId")).toString()); it != byId.end()) {
      const auto& c = it->second->values;
      CallRoute route;
      route.relay = c.value(QStringLiteral("candidateType")).toString() == QLatin1String("relay");
      // For a relay candidate, relayProtocol tells how this device reaches the TURN server, so it
      // is preferred over protocol.
      if (route.relay)
        route.protocol = c.contains(QStringLiteral("relayProtocol")) ? c.value(QStringLiteral("relayProtocol")).toString()
                                                                     : c.value(QStringLiteral("protocol")).toString();
      else
        route.protocol = c.contains(QStringLiteral("protocol")) ? c.value(QStringLiteral("protocol")).toString()
                                                                : QStringLiteral("udp");
      q.route = route;
    }
    const auto sent = whole(v, "bytesSent"), got = whole(v, "bytesReceived");
    // Byte counters belong to a pair, so a rate needs the same pair in both readings. 40000 bytes
    // in 2 seconds give 40000 * 8 / 1000 / 2 = 160 kbit/s. Spans of 0.2 seconds or less give no
    // rate.
    if (mem.at && mem.pairId && *mem.pairId == pair->id) {
      const double secs = double(mem.at->msecsTo(now)) / 1000.0;
      if (secs > 0.2) {
        if (auto d = delta(mem.bytesSent, sent)) q.sendKbps = double(*d) * 8 / 1000 / secs;
        if (auto d = delta(mem.bytesReceived, got)) q.receiveKbps = double(*d) * 8 / 1000 / secs;
      }
    }
    mem.bytesSent = sent;
    mem.bytesReceived = got;
    mem.pairId = pair->id;
  }
  // Must follow the rate calculation, which still needs the old time; the steadiness check below
  // uses it through before.
  const std::optional<QDateTime> before = std::exchange(mem.at, now);

  // How many packets the far end sent since the last reading, by their sequence numbers:
  // those that came and those lost on the way.
  bool steady = true;
  if (received) {
    const qint64 sent = *received + lost.value_or(0);
    // Over 2000 ms, 25 new packets are steady (25 * 80 = 2000) and 24 are not (1920). No new
    // packet is unsteady whatever the span. On the first reading, or when the count fell, steady
    // stays true.
    if (mem.sent && before && sent >= *mem.sent)
      steady = sent > *mem.sent && (sent - *mem.sent) * kSteadyPacketMs >= before->msecsTo(now);
    mem.sent = sent;
  }

  std::optional<double> loss;
  if (lost && received) {
    // With nothing remembered, the first reading counts from the start of the stream.
    const qint64 dl = *lost - mem.lost.value_or(0);
    const qint64 dr = *received - mem.received.value_or(0);
    const qint64 total = dl + dr;
    // A share of a handful of packets is no reading: one lost of the first four would read
    // as a quarter lost. The counters then stay where they were, so that the next reading
    // spans these packets too.
    if (total >= kMinLossPackets || total < 0) {
      // 2 lost and 48 received give 2 * 100 / 50 = 4 percent. The lost counter can fall when late
      // packets arrive, which counts as no loss. A negative total means the counters started over:
      // no loss is given, but the new values become the base.
      if (total > 0) loss = double(std::max<qint64>(dl, 0)) * 100 / double(total);
      mem.lost = lost;
      mem.received = received;
    }
  }
  if (!steady) localJitter.reset();
  // The worse direction is reported: 1 percent here and 6 at the far end give 6. Jitter follows
  // the same rule, and the far end's value can still fill in when the local one was dropped as
  // unsteady.
  if (remoteFresh && remoteLoss && (!loss || *loss < *remoteLoss)) loss = remoteLoss;
  std::optional<double> jitter = localJitter;
  if (remoteFresh && remoteJitter && (!localJitter || *localJitter < *remoteJitter)) jitter = remoteJitter;
  q.rttMs = rtt;
  q.lossPercent = loss;
  q.jitterMs = jitter;
  return q;
}

CallLiveStats callLiveStatsFrom(const std::vector<rtc::RtcStatsReport>& reports) {
  CallLiveStats s;
  // An absent value leaves the field as it was, so a report lacking it does not erase an earlier
  // one. Where several reports of a kind carry the value, the last wins.
  auto set = [](auto& field, auto value) {
    if (value) field = value;
  };
  for (const auto& r : reports) {
    const auto& v = r.values;
    const QString kind = kindOf(r);
    if (r.type == QLatin1String("inbound-rtp") && kind == QLatin1String("audio")) {
      set(s.audioLevelIn, num(v, "audioLevel"));
      set(s.packetsReceived, whole(v, "packetsReceived"));
      set(s.bytesReceived, whole(v, "bytesReceived"));
      set(s.samplesReceived, whole(v, "totalSamplesReceived"));
      set(s.concealedSamples, whole(v, "concealedSamples"));
      set(s.audioEnergyIn, num(v, "totalAudioEnergy"));
    } else if (r.type == QLatin1String("inbound-rtp") && kind == QLatin1String("video")) {
      set(s.framesDecoded, whole(v, "framesDecoded"));
      set(s.frameHeight, whole(v, "frameHeight"));
    } else if (r.type == QLatin1String("media-source") && kind == QLatin1String("audio")) {
      set(s.audioLevelOut, num(v, "audioLevel"));
      set(s.audioEnergyOut, num(v, "totalAudioEnergy"));
    }
  }
  return s;
}

CallLinkLevel callLinkLevel(const CallQuality& q, int bitrate) {
  // Stands before the check for unknown, so that a link that receives almost nothing is poor even
  // without any other measurement.
  if (q.receiveKbps && *q.receiveKbps < 0.5) return CallLinkLevel::poor;
  if (!q.rttMs && !q.lossPercent && !q.jitterMs) return CallLinkLevel::unknown;
  // Missing measurements count as 0, the best value, so the level rests on those present. A
  // bitrate of 22000 or less still keeps an otherwise good link at fair.
  const double loss = q.lossPercent.value_or(0), rtt = q.rttMs.value_or(0), jitter = q.jitterMs.value_or(0);
  if (loss > 8 || rtt > 600 || jitter > 100) return CallLinkLevel::poor;
  if (loss > 3 || rtt > 300 || jitter > 50 || bitrate <= 22000) return CallLinkLevel::fair;
  return CallLinkLevel::good;
}

std::optional<CallLinkLevel> callOwnLegLevel(const std::optional<ServerLeg>& leg, const QList<qint64>& recent) {
  if (!leg) return std::nullopt;
  // A wait beyond 3 seconds is poor at once, even if no round trip is known. Otherwise a missing
  // or more than 20 seconds old round trip gives no verdict.
  if (leg->waiting.value_or(0) > 3000) return CallLinkLevel::poor;
  if (!leg->rtt || leg->age.value_or(0) > 20000) return std::nullopt;
  // The smallest of the last four samples decides, so single spikes do not count: 250, 900, 280
  // and 950 give 250, which is good. Without recent samples the leg's own round trip stands alone.
  QList<qint64> samples = recent.isEmpty() ? QList<qint64>{*leg->rtt} : recent.mid(std::max<qsizetype>(0, recent.size() - 4));
  const qint64 m = *std::min_element(samples.begin(), samples.end());
  if (m > 600) return CallLinkLevel::poor;
  if (m > 300) return CallLinkLevel::fair;
  return CallLinkLevel::good;
}

// A fair or poor link is eased to the leg's level when the leg is less severe. A good or unknown
// link passes unchanged, so the leg cannot worsen it.
CallLinkLevel callOurLevel(std::optional<CallLinkLevel> leg, CallLinkLevel link) {
  if (!leg || link == CallLinkLevel::unknown || link == CallLinkLevel::good) return link;
  return linkSeverity(*leg) < linkSeverity(link) ? *leg : link;
}

bool callLinkBetween(CallLinkLevel our, CallLinkLevel path, CallLinkLevel peer, bool peerLeg) {
  return linkSeverity(path) > 0 && our == CallLinkLevel::good && peerLeg && peer == CallLinkLevel::good;
}

// Answers a bitrate only when the step changed. A reading without round trip, loss and jitter is
// ignored entirely: it neither breaks a run nor uses up probation.
std::optional<int> CallBitrateLadder::sample(const CallQuality& q) {
  if (!q.rttMs && !q.lossPercent && !q.jitterMs) return std::nullopt;
  const int before = _step;
  // Counted before the increment below, so the three readings after a climb (0, 1 and 2) are on
  // probation.
  const bool probation = _sinceUp && *_sinceUp < 3;
  if (_sinceUp) ++*_sinceUp;
  const double rtt = q.rttMs.value_or(0), loss = q.lossPercent.value_or(0), jitter = q.jitterMs.value_or(0);
  const bool bad = rtt > 400 || loss > 5 || jitter > 60;
  const bool severe = rtt > 800 || loss > 15 || jitter > 120;
  const bool good = rtt < 300 && loss < 2 && jitter < 40;
  if (bad) {
    _goodRun = 0;
    ++_badRun;
    if (probation) {
      // A climb that fails this soon doubles the good readings needed for the next one, 4 to 8 to
      // 16 at most. A single bad reading is enough to step down here.
      _upAfter = std::clamp(_upAfter * 2, 4, 16);
      down(severe ? 2 : 1);
    } else if (severe) {
      down(2);
    } else if (_badRun >= 2) {
      // Outside probation one bad reading is tolerated, and the second in a row moves one step. A
      // severe one moves two steps without waiting.
      down(1);
    }
  } else if (good) {
    _badRun = 0;
    ++_goodRun;
    // A climb that outlasted probation halves the wait again, from 16 to 8 and no lower than 4.
    // This comes before the climb check, so the shorter wait applies at once.
    if (_sinceUp && *_sinceUp >= 3) {
      _sinceUp.reset();
      _upAfter = std::clamp(_upAfter / 2, 4, 16);
    }
    if (before > 0 && _goodRun >= _upAfter) {
      _step = before - 1;
      _goodRun = 0;
      _sinceUp = 0;
    }
  } else {
    // A reading between the limits, such as a round trip of 350 ms, breaks both runs, so they
    // count consecutive readings.
    _badRun = 0;
    _goodRun = 0;
  }
  if (_step == before) return std::nullopt;
  return kCallBitrateSteps[_step];
}

// Step 0 is the top of the ladder and 4 its bottom; the clamp keeps the index inside
// kCallBitrateSteps. Runs and probation end even if the step was already 4.
void CallBitrateLadder::down(int n) {
  _step = std::clamp(_step + n, 0, 4);
  _badRun = 0;
  _goodRun = 0;
  _sinceUp.reset();
}

// Keeps the current step, and so the bitrate; only the pace of later moves starts afresh.
void CallBitrateLadder::restart() {
  _upAfter = 4;
  _badRun = 0;
  _goodRun = 0;
  _sinceUp.reset();
}

QString callStepLabel(int bitrate) {
  QString s = QStringLiteral("opus %1k").arg(bitrate / 1000);
  for (int i = 0; i < 5; ++i)
    if (kCallBitrateSteps[i] == bitrate) s += QStringLiteral(" (%1/5)").arg(i + 1);
  return s;
}

// Judges playout only while packets arrive. No new samples means no_samples; samples without
// energy mean no_energy, but only at a rate above 6 kbit/s, since a quiet far end can send little
// and sound silent.
std::optional<QString> callPlayoutStalled(const CallLiveStats& before, const CallLiveStats& now, qint64 elapsedMs,
                                          std::optional<double> kbpsIn) {
  const auto packets = delta(before.packetsReceived, now.packetsReceived);
  if (!packets || *packets <= 0) return std::nullopt;
  const auto samples = delta(before.samplesReceived, now.samplesReceived);
  if (samples && *samples == 0) return QStringLiteral("no_samples");
  const auto energy = delta(before.audioEnergyIn, now.audioEnergyIn);
  if (energy && *energy == 0) {
    std::optional<double> rate = kbpsIn;
    // The rate from the byte counters replaces kbpsIn when it can be computed: 2000 bytes in 2000
    // ms give 8 kbit/s and are reported, 1000 bytes give 4 and are not.
    if (auto bytes = delta(before.bytesReceived, now.bytesReceived); bytes && elapsedMs > 0)
      rate = double(*bytes) * 8 / 1000 / (double(elapsedMs) / 1000);
    if (rate && *rate > 6) return QStringLiteral("no_energy");
  }
  return std::nullopt;
}

// A counter missing on either side, or one that fell, leaves its key out. Zero is kept as a
// finding, except for concealed samples, which appear only when there were some.
QVariantMap callPlayoutDeltas(const CallLiveStats& before, const CallLiveStats& now) {
  QVariantMap m;
  if (auto d = delta(before.packetsReceived, now.packetsReceived)) m.insert(QStringLiteral("in_pkts"), *d);
  if (auto d = delta(before.samplesReceived, now.samplesReceived)) m.insert(QStringLiteral("in_samples"), *d);
  if (auto d = delta(before.concealedSamples, now.concealedSamples); d && *d > 0)
    m.insert(QStringLiteral("in_concealed"), *d);
  if (auto d = delta(before.audioEnergyIn, now.audioEnergyIn)) m.insert(QStringLiteral("in_energy"), roundHalfAway(*d, 3));
  if (auto d = delta(before.audioEnergyOut, now.audioEnergyOut))
    m.insert(QStringLiteral("mic_energy"), roundHalfAway(*d, 3));
  return m;
}

}  // namespace orlind::app::calls
