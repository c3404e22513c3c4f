#pragma once

#include <QString>

namespace orlind::testing {

// A one-second 1280 x 720 H.264 clip, with AAC sound unless `silent`, in
// `dir`, made by GStreamer's test sources; empty when it could not be made.
QString makeTestClip(const QString& dir, bool silent = false);

}  // namespace orlind::testing
