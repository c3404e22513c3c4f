/*
 * Gives the call types their names, summaries and wire texts, and holds the small rules for call
 * ids, link levels and video steps. Several name functions index a table by enumerator value, so
 * table and enum must keep the same order. Link texts are written by one function and read back by
 * others that split them at the colons. Call ids start with the time, so comparing their bytes
 * also orders them by age, while logs use a short hash instead.
 */
#include "calls/call_types.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace orlind::app::calls {

namespace {
const char* const kLinkPrefix = "x-orlind-link:";
const char* const kOldLinkPrefix = "x-vexon-link:";
}  // namespace

QString phaseName(CallPhase p) {
  static const char* const names[] = {"calling", "ringing", "incoming", "connecting", "active", "reconnecting", "ended"};
  // Entries must follow the order of CallPhase, with one for each enumerator: a missing one would
  // make the index run past the end. The other tables indexed this way have the same rule.
  return QString::fromLatin1(names[static_cast<int>(p)]);
}

QString endReasonName(CallEndReason r) {
  static const char* const names[] = {"hungUp",  "remoteHungUp", "declined",  "declinedElsewhere", "answeredElsewhere",
                                      "busy",    "noAnswer",     "missed",    "failed",            "network",
                                      "offline", "unavailable",  "micDenied", "peerNoMic",         "callbackLater"};
  return QString::fromLatin1(names[static_cast<int>(r)]);
}

QString peerStateName(CallPeerState s) {
  static const char* const names[] = {"connecting", "connected", "disconnected", "failed", "closed"};
  return QString::fromLatin1(names[static_cast<int>(s)]);
}

QString linkLevelName(CallLinkLevel l) {
  // These words also go over the wire in callLinkToWire, so changing one breaks the exchange of
  // levels with peers that use the old word.
  static const char* const names[] = {"unknown", "good", "fair", "poor"};
  return QString::fromLatin1(names[static_cast<int>(l)]);
}

QString cellularName(CellularState s) {
  static const char* const names[] = {"idle", "ringing", "offhook"};
  return QString::fromLatin1(names[static_cast<int>(s)]);
}

QString micPermissionName(MicPermission p) {
  switch (p) {
    case MicPermission::granted:
      return QStringLiteral("granted");
    case MicPermission::denied:
      return QStringLiteral("denied");
    case MicPermission::blocked:
      // Leaves the switch to share the answer below with values outside the enumerators.
      break;
  }
  return QStringLiteral("blocked");
}

int linkSeverity(CallLinkLevel l) {
  switch (l) {
    case CallLinkLevel::fair: return 1;
    case CallLinkLevel::poor: return 2;
    // Unknown weighs the same as good, so a link that was not measured does not count as trouble.
    default: return 0;
  }
}

QList<int> callbackChoices(const CallCard& card) {
  // A card without choices still offers one, ten minutes.
  if (card.callbackChoicesMin.isEmpty()) return {10};
  QList<int> out;
  for (auto m : card.callbackChoicesMin) out << int(m);
  return out;
}

QString CallTransportError::text() const {
  static const char* const names[] = {"network", "refused", "verificationBroken", "notImplemented"};
  return QStringLiteral("CallTransportError(CallTransportErrorKind.%1, %2)")
      .arg(QString::fromLatin1(names[static_cast<int>(kind)]), message);
}

double roundHalfAway(double value, int decimals) {
  // With one decimal the factor is 10: 2.25 becomes 22.5, rounds to 23 and gives 2.3; -2.25 gives
  // -2.3.
  const double f = std::pow(10.0, decimals);
  return std::round(value * f) / f;  // std::round rounds halves away from zero
}

QString CallRoute::label() const {
  return (relay ? QStringLiteral("relay") : QStringLiteral("direct")) + QStringLiteral(" · ") + protocol;
}

QString CallQuality::summary() const {
  QStringList parts;
  if (route) parts << route->label();
  if (rttMs) parts << QString::number(qint64(roundHalfAway(*rttMs))) + QStringLiteral(" ms");
  if (lossPercent) {
    const double l = *lossPercent;
    // One decimal below 10 and none from there on: 3.46 shows as 3.5 and 12.4 as 12. The unrounded
    // value makes the choice, so 9.97 shows as 10.0.
    parts << (l < 10 ? QString::number(roundHalfAway(l, 1), 'f', 1) : QString::number(qint64(roundHalfAway(l)))) +
                 QStringLiteral("% loss");
  }
  if (jitterMs) parts << QStringLiteral("jitter ") + QString::number(qint64(roundHalfAway(*jitterMs))) + QStringLiteral(" ms");
  if (sendKbps || receiveKbps) {
    // If one direction is not known it shows as a dash, as in "30↑ -↓ kbit/s".
    auto r = [](const std::optional<double>& v) {
      return v ? QString::number(qint64(roundHalfAway(*v))) : QStringLiteral("-");
    };
    parts << r(sendKbps) + QStringLiteral("↑ ") + r(receiveKbps) + QStringLiteral("↓ kbit/s");
  }
  if (stale) parts << QStringLiteral("stale");
  return parts.join(QStringLiteral(" · "));
}

QString CallVideoStep::text() const {
  return QStringLiteral("video %1k /%2 %3fps").arg(maxBitrate / 1000).arg(scaleDownBy, 0, 'f', 1).arg(maxFramerate);
}

CallVideoStep callVideoStep(const CallVideoProfile& profile, int ladderStep) {
  // Both tables have five entries, matching the clamp to 0..4 below; a longer ladder must change
  // all three. Step 3 of a profile with 1000000 bit/s and 30 fps gives 200000 bit/s, scale 2.0 and
  // 15 fps.
  static const double factors[] = {1.0, 0.6, 0.35, 0.2, 0.1};
  static const double scales[] = {1.0, 1.0, 1.5, 2.0, 3.0};
  const int i = std::clamp(ladderStep, 0, 4);
  CallVideoStep s;
  s.maxBitrate = int(roundHalfAway(profile.maxBitrate * factors[i]));
  s.scaleDownBy = scales[i];
  // The last step is fixed at 10 fps. Step 3 only caps the rate, so a 12 fps profile keeps its 12
  // there.
  s.maxFramerate = i == 4 ? 10 : i == 3 ? std::min(profile.frameRate, 15) : profile.frameRate;
  return s;
}

bool CallState::showsVideo() const {
  // Local video counts from the start of the call, remote video only once the call has connected.
  return phase != CallPhase::ended && (localVideo || (remoteVideo && connectedAt.has_value()));
}

bool CallState::linkBetween() const {
  // True when the path is fair or poor although both ends report a good link of their own. An
  // unknown level on either side makes it false.
  return linkSeverity(pathLevel) > 0 && ourLevel == CallLinkLevel::good && peerLeg && peerLevel == CallLinkLevel::good;
}

bool CallState::canPickRoute() const { return routes.contains(CallAudioRoute::bluetooth); }

QByteArray newCallId(const QDateTime& now) {
  QByteArray id(16, '\0');
  const quint64 ms = quint64(now.toMSecsSinceEpoch());
  // The low 48 bits of the time go in with the highest byte first (shift 40 for byte 0), which is
  // what lets ids sort by time. Ids from the same millisecond sort by their random part.
  for (int i = 0; i < 6; ++i) id[i] = char((ms >> (8 * (5 - i))) & 0xff);
  quint8 random[10];
  QRandomGenerator::system()->generate(random, random + 10);
  for (int i = 0; i < 10; ++i) id[6 + i] = char(random[i]);
  // Sets the version and variant bits of a UUIDv7 and keeps the other random bits: 0xAB in byte 6
  // becomes 0x7B, and 0xFF in byte 8 becomes 0xBF.
  id[6] = char((quint8(id[6]) & 0x0f) | 0x70);
  id[8] = char((quint8(id[8]) & 0x3f) | 0x80);
  return id;
}

QString callIdHex(const QByteArray& id) { return QString::fromLatin1(id.toHex()); }

int compareCallIds(const QByteArray& a, const QByteArray& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    // Compared as unsigned, since char may be signed and 0x80 would then sort before 0x7F. If one
    // id is the start of the other, the shorter comes first.
    const quint8 x = quint8(a[i]), y = quint8(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool sameCallId(const QByteArray& a, const QByteArray& b) { return compareCallIds(a, b) == 0; }

QString callLogId(const QByteArray& id) {
  // This is 32-bit FNV-1a: xor first, then multiply, with overflow wrapping. Different ids can
  // share a hash, so equality is left to sameCallId.
  quint32 h = 0x811C9DC5u;
  for (char c : id) {
    h ^= quint8(c);
    h *= 16777619u;
  }
  return QStringLiteral("%1").arg(h, 8, 16, QLatin1Char('0'));
}

QString callLinkToWire(CallLinkLevel level, bool leg, bool hold) {
  QString s = QLatin1String(kLinkPrefix) + QStringLiteral("1:") + linkLevelName(level);
  if (leg) s += QStringLiteral(":leg");
  if (hold) s += QStringLiteral(":hold");
  return s;
}

std::optional<CallLinkLevel> callLinkFromWire(const QString& text) {
  QString rest;
  // Two prefixes are accepted on reading, while callLinkToWire writes only the first.
  if (text.startsWith(QLatin1String(kLinkPrefix)))
    rest = text.mid(qsizetype(strlen(kLinkPrefix)));
  else if (text.startsWith(QLatin1String(kOldLinkPrefix)))
    rest = text.mid(qsizetype(strlen(kOldLinkPrefix)));
  else
    return std::nullopt;
  const QStringList parts = rest.split(QLatin1Char(':'));
  // Another version or a missing level gives unknown, not an empty result, so fromCore still takes
  // the text for a link and not for an ICE candidate.
  if (parts.size() < 2 || parts[0] != QLatin1String("1")) return CallLinkLevel::unknown;
  for (auto l : {CallLinkLevel::unknown, CallLinkLevel::good, CallLinkLevel::fair, CallLinkLevel::poor})
    if (parts[1] == linkLevelName(l)) return l;
  return CallLinkLevel::unknown;
}

namespace {
bool linkFlag(const QString& text, QLatin1String flag) {
  if (!text.startsWith(QLatin1String(kLinkPrefix))) return false;
  const QStringList parts = text.mid(qsizetype(strlen(kLinkPrefix))).split(QLatin1Char(':'));
  // Flags begin after the version and the level. Their order does not matter, and words that are
  // not known are passed over.
  for (qsizetype i = 2; i < parts.size(); ++i)
    if (parts[i] == flag) return true;
  return false;
}
}  // namespace

bool callLinkIsLeg(const QString& text) { return linkFlag(text, QLatin1String("leg")); }
bool callLinkIsHold(const QString& text) { return linkFlag(text, QLatin1String("hold")); }

}  // namespace orlind::app::calls
