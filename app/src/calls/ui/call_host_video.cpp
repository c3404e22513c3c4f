/*
 * Holds the renderers of the present call and turns its video notice into the name QML reads;
 * camera requests go to the controller, while the copy of the call is only read.
 */
#include "calls/ui/call_host_video.h"

#include "calls/call_peer.h"
#include "calls/call_services.h"

namespace orlind::app::calls {

CallHostVideo::CallHostVideo(CallServices& services, const std::optional<CallState>& state,
                             QObject* parent)
    : QObject(parent), _services(services), _state(state) {}

CallHostVideo::~CallHostVideo() = default;

QObject* CallHostVideo::videoRenderers() const {
  return _renderers.get();
}

QString CallHostVideo::videoNotice() const {
  if (!_state || !_state->videoNotice) return {};
  switch (*_state->videoNotice) {
    case CallVideoNotice::cameraDenied:
      return QStringLiteral("cameraDenied");
    case CallVideoNotice::noCamera:
      return QStringLiteral("noCamera");
    case CallVideoNotice::peerOld:
      return QStringLiteral("peerOld");
  }
  return {};
}

void CallHostVideo::follow() {
  // Shared ownership keeps the renderers alive until a follow finds no call or is given others.
  _renderers = _state ? _services.controller().videoRenderers() : nullptr;
}

void CallHostVideo::toggleCamera() {
  if (!_state || _state->phase == CallPhase::ended) return;
  // Asks for the opposite of the copied state; the copy itself is not touched here.
  _services.controller().setCamera(!_state->localVideo);
}

void CallHostVideo::openCameraSettings() {
  if (_openSettings) _openSettings();
}

}  // namespace orlind::app::calls
