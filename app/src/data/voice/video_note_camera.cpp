/*
 * Classifies a camera error by words in its code, ignoring case.
 */
#include "data/voice/video_note_camera.h"

namespace orlind::app {

VideoNoteCameraError mapVideoNoteCameraError(const QString& code, const QString& text) {
  const QString c = code.toLower();
  if (c.contains(QLatin1String("denied")) || c.contains(QLatin1String("permission"))) return {true, text};
  // Without a text, the code itself, say "busy", becomes the reason.
  return {false, text.isEmpty() ? code : text};
}

}  // namespace orlind::app
