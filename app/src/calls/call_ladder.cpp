/*
 * Works out which rungs a server list allows, where on that ladder a call starts, and what is
 * remembered per network. callLadder keeps a relay rung when callRungServers finds servers for it,
 * callStartRung picks the entry for a wanted rung, and rotateLadder puts it first without losing
 * the others. CallPathMemory stores the relay rung in the preferences as text; remember counts its
 * successes and recall offers it from the second one on.
 */
#include "calls/call_ladder.h"

#include "calls/call_peer.h"
#include "shell/shared_preferences.h"

namespace orlind::app::calls {

QString rungWire(CallRung r) {
  switch (r) {
    case CallRung::direct: return QStringLiteral("direct");
    case CallRung::relayTcp: return QStringLiteral("tcp");
    case CallRung::relayTls: return QStringLiteral("tls");
  }
  return {};
}

std::optional<CallRung> rungFromWire(const QString& text) {
  // Searches through rungWire, so the spellings live in one place; unknown text gives nullopt.
  for (auto r : {CallRung::direct, CallRung::relayTcp, CallRung::relayTls})
    if (rungWire(r) == text) return r;
  return std::nullopt;
}

QList<IceServer> callRungServers(const QList<IceServer>& servers, CallRung rung) {
  switch (rung) {
    case CallRung::direct: return callIceServers(servers);
    case CallRung::relayTcp: return callIceServers(servers, true);
    case CallRung::relayTls: {
      QList<IceServer> out;
      for (const auto& s : servers) {
        QStringList urls;
        // Keeps just the "turns:" addresses. A server left with none is dropped, which lets
        // callLadder read an empty list as "no such rung".
        for (const auto& u : s.urls)
          if (u.startsWith(QLatin1String("turns:"))) urls << u;
        if (!urls.isEmpty()) out << IceServer{urls, s.username, s.credential};
      }
      return out;
    }
  }
  return {};
}

QList<CallRung> callLadder(const QList<IceServer>& servers) {
  // The direct rung is there even with no servers, so a ladder built here is never empty.
  QList<CallRung> ladder{CallRung::direct};
  if (!callRungServers(servers, CallRung::relayTcp).isEmpty()) ladder << CallRung::relayTcp;
  if (!callRungServers(servers, CallRung::relayTls).isEmpty()) ladder << CallRung::relayTls;
  return ladder;
}

CallRung callStartRung(const QList<CallRung>& ladder, std::optional<CallRung> wanted) {
  if (ladder.isEmpty()) return CallRung::direct;
  if (!wanted) return ladder.first();
  std::optional<CallRung> best;
  for (auto r : ladder)
    if (int(r) <= int(*wanted)) best = r;
  return best.value_or(ladder.first());
}

std::optional<CallRung> callDetectedRung(const QStringList& verdictClasses) {
  if (verdictClasses.contains(QStringLiteral("udp_blocked"))) return CallRung::relayTcp;
  return std::nullopt;
}

QList<CallRung> rotateLadder(const QList<CallRung>& ladder, CallRung start) {
  const qsizetype at = ladder.indexOf(start);
  // A start that is first or absent leaves the ladder as it is. Starting direct, relayTcp,
  // relayTls at relayTcp gives relayTcp, relayTls, direct.
  if (at <= 0) return ladder;
  return ladder.mid(at) + ladder.mid(0, at);
}

std::optional<CallPathMemory::Entry> CallPathMemory::read(const QString& networkKey, const QDateTime& now) {
  const QString key = QStringLiteral("call_path:") + networkKey;
  const auto raw = _prefs->getString(key);
  if (!raw) return std::nullopt;
  const QStringList parts = raw->split(QLatin1Char('|'));
  bool okAt = false;
  const auto rung = parts.isEmpty() ? std::nullopt : rungFromWire(parts[0]);
  const qint64 at = parts.size() > 1 ? parts[1].toLongLong(&okAt) : 0;
  // An entry that cannot be parsed or is older than 24 hours is deleted on reading, so remember
  // then counts from 1 again.
  if (!rung || !okAt || now.toMSecsSinceEpoch() - at > kValidMs) {
    _prefs->remove(key);
    return std::nullopt;
  }
  bool okCount = false;
  int count = parts.size() > 2 ? parts[2].toInt(&okCount) : 0;
  // An entry with no readable count is taken as a single success, which is too few for recall.
  if (!okCount) count = 1;
  return Entry{*rung, at, count};
}

std::optional<CallRung> CallPathMemory::recall(const QString& networkKey, const QDateTime& now) {
  auto e = read(networkKey, now);
  if (!e || e->count < 2) return std::nullopt;
  return e->rung;
}

void CallPathMemory::remember(const QString& networkKey, CallRung rung, const QDateTime& now) {
  // A success on the direct rung wipes the memory, since no relay is needed on this network.
  if (rung == CallRung::direct) return forget(networkKey);
  auto e = read(networkKey, now);
  const qint64 ms = now.toMSecsSinceEpoch();
  // Successes close together count once. relayTcp at 12:00 stores count 1, at 12:10 changes
  // nothing, and at 12:40 stores count 2, which recall accepts. A different rung starts again at
  // 1.
  if (e && e->rung == rung && ms - e->at < kRewriteMs) return;
  const int count = e && e->rung == rung ? e->count + 1 : 1;
  _prefs->setString(QStringLiteral("call_path:") + networkKey,
                    rungWire(rung) + QLatin1Char('|') + QString::number(ms) + QLatin1Char('|') + QString::number(count));
}

void CallPathMemory::forget(const QString& networkKey) { _prefs->remove(QStringLiteral("call_path:") + networkKey); }

}  // namespace orlind::app::calls
