/*
 * Turns a location message and the current time into the values a bubble displays, and a point
 * into the map squares around it. The functions keep no state: bubbleFace draws on accuracyMeters
 * or timeLeft for its status line, and mapTiles places its grid with tileOf. Texts are returned as
 * catalogue keys, not as finished sentences.
 */
#include "features/chats/location/location_faces.h"

#include <QVariantList>
#include <cmath>
#include <numbers>

namespace orlind::app::location {

std::optional<int> accuracyMeters(double accuracyM) {
  // Written as !(x > 0) so that NaN is refused too; the cap below keeps the rounded value within
  // int.
  if (!(accuracyM > 0) || !std::isfinite(accuracyM)) return std::nullopt;
  return static_cast<int>(std::lround(std::min(accuracyM, 1e9)));
}

KeyedText timeLeft(qint64 secondsLeft) {
  const qint64 seconds = std::max<qint64>(0, secondsLeft);
  // 61 s gives 2 minutes. 3541 s already gives 60, which is shown as 1 hour, and 90 minutes become
  // 2 hours.
  const qint64 minutes = (seconds + 59) / 60;
  if (minutes > 59) {
    return {QStringLiteral("locationLiveLeftH"), static_cast<int>(std::lround(minutes / 60.0))};
  }
  return {QStringLiteral("locationLiveLeftMin"), static_cast<int>(minutes)};
}

QVariantMap bubbleFace(const ChatLocation& l, bool own, bool sharing, const QDateTime& now) {
  const bool live = l.liveAt(now);
  const bool ended = l.liveUntil.has_value() && !live;
  QVariantMap face;
  face["live"] = live;
  face["ended"] = ended;
  if (!l.liveUntil && !l.label.isEmpty()) {
    face["title"] = QString();
    face["label"] = l.label;
  } else {
    face["title"] = l.liveUntil ? QStringLiteral("liveLocationTitle") : QStringLiteral("locationTitle");
    face["label"] = QString();
  }
  KeyedText status;
  if (!l.liveUntil) {
    if (auto m = accuracyMeters(l.accuracyM)) status = {QStringLiteral("locationAccuracy"), *m};
  } else if (live) {
    status = timeLeft(now.secsTo(*l.liveUntil));
  } else {
    status = {QStringLiteral("locationLiveEnded"), std::nullopt};
  }
  face["status"] = status.key;
  face["statusArg"] = status.arg ? QVariant(*status.arg) : QVariant();
  face["stopShown"] = own && live && sharing;
  face["mapsUrl"] = l.mapsUri();
  face["lat"] = l.lat;
  face["lon"] = l.lon;
  return face;
}

std::pair<double, double> tileOf(double lat, double lon) {
  constexpr double kEdge = 85.0511287798;
  const double n = std::exp2(kMapZoom);
  // The clamp keeps tan and 1/cos finite near the poles. Latitude 0, longitude 0 gives 16384 for
  // both column and row, the middle of 32768.
  const double phi = std::clamp(lat, -kEdge, kEdge) * std::numbers::pi / 180;
  const double x = (lon + 180) / 360 * n;
  const double y = (1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / std::numbers::pi) / 2 * n;
  return {x, y};
}

std::vector<MapTile> mapTiles(double lat, double lon, double width, double height) {
  std::vector<MapTile> out;
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) return out;
  // The size limit also bounds the loops, to at most 17 columns and 17 rows.
  if (!(width > 0) || !(height > 0) || width > 4096 || height > 4096) return out;
  const int n = 1 << kMapZoom;
  const auto [x, y] = tileOf(lat, lon);
  // With x = 16384.3 and a width of 256, the columns run from 16383 to 16384.
  const int c0 = static_cast<int>(std::floor(x - width / 2 / kTileSize));
  const int c1 = static_cast<int>(std::floor(x + width / 2 / kTileSize));
  const int r0 = static_cast<int>(std::floor(y - height / 2 / kTileSize));
  const int r1 = static_cast<int>(std::floor(y + height / 2 / kTileSize));
  for (int j = r0; j <= r1; ++j) {
    if (j < 0 || j >= n) continue;
    for (int i = c0; i <= c1; ++i) {
      // Column -1 wraps to 32767, while the left edge uses the unwrapped i so that neighbouring
      // squares stay side by side.
      out.push_back({((i % n) + n) % n, j, (i - x) * kTileSize + width / 2, (j - y) * kTileSize + height / 2});
    }
  }
  return out;
}

}  // namespace orlind::app::location
