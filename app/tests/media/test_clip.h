#pragma once

#include <QString>

namespace orlind::testing {

// A one-second 1280 x 720 H.264 clip with AAC sound in `dir`, made by
// GStreamer's test sources; empty when it could not be made.
QString makeTestClip(const QString& dir);

}  // namespace orlind::testing
