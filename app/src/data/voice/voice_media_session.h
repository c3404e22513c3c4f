#pragma once

#include <QString>

namespace orlind::app {

// The system media session of voice playback (lock-screen controls on phones);
// this desktop offers none, so the hook does nothing.
class VoiceMediaSession {
 public:
  void playing(const QString& /*messageId*/, const QString& /*who*/) {}
  void stopped() {}
};

}  // namespace orlind::app
