#pragma once

// What a location bubble shows, worked out from the message and the clock, and
// the tile grid of its small map.

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "data/messaging/message_content.h"

namespace orlind::app::location {

// The accuracy in whole metres (halves away from zero), or none when it is not above 0.
std::optional<int> accuracyMeters(double accuracyM);

// A catalogue key and its one whole-number argument (none for a plain text).
struct KeyedText {
  QString key;
  std::optional<int> arg;
  bool operator==(const KeyedText&) const = default;
};

// The time a live share has left, from the whole seconds left: minutes rounded up,
// above 59 minutes as hours rounded to the nearest (halves away from zero).
KeyedText timeLeft(qint64 secondsLeft);

// The bubble's face: title (a key, or the label when "title" is empty and "label" set),
// status line, live and ended flags, whether the stop button shows and the map link.
QVariantMap bubbleFace(const ChatLocation& location, bool own, bool sharing, const QDateTime& now);

// One square of the map grid at zoom 15 (Web Mercator, 256-pixel tiles): the
// tile's wrapped column and row and where its top-left corner stands in a view of
// the given size, so that the point is at the view's centre.
struct MapTile {
  int column = 0;
  int row = 0;
  double left = 0;
  double top = 0;
  bool operator==(const MapTile&) const = default;
};
inline constexpr int kMapZoom = 15;
inline constexpr double kTileSize = 256;
// The fractional tile column and row of a point. Latitudes beyond the
// projection's edge (about ±85.05°) count as its edge.
std::pair<double, double> tileOf(double lat, double lon);
// Columns wrap around the date line; rows beyond the map are left out. A view
// larger than 4096 pixels, or a point that is not a place, has no squares.
std::vector<MapTile> mapTiles(double lat, double lon, double width, double height);

}  // namespace orlind::app::location
