/*
 * Presents a call's audio state as route names and a picker flag, and forwards the user's choices
 * to the call controller. Routes are read from the call state each time; the open picker is the
 * state kept here, and follow closes it when it no longer applies.
 */
#include "calls/ui/call_host_audio.h"

#include "calls/call_services.h"

namespace orlind::app::calls {

namespace {
// Ordered by the numeric value of CallAudioRoute: routeName indexes with it and selectRoute casts
// the index back, so both must change together.
const char* const kRouteNames[] = {"earpiece", "speaker", "wired", "bluetooth"};
QString routeName(CallAudioRoute r) {
  return QString::fromLatin1(kRouteNames[static_cast<int>(r)]);
}
}  // namespace

CallHostAudio::CallHostAudio(CallServices& services, const std::optional<CallState>& state,
                             QObject* parent)
    : QObject(parent), _services(services), _state(state) {}

QString CallHostAudio::route() const {
  return _state && _state->audioRoute ? routeName(*_state->audioRoute) : QString();
}

QStringList CallHostAudio::routes() const {
  QStringList out;
  if (!_state) return out;
  // Fixes the order of the list whatever order the state holds its routes in.
  for (auto r : {CallAudioRoute::bluetooth, CallAudioRoute::wired, CallAudioRoute::earpiece,
                 CallAudioRoute::speaker})
    if (_state->routes.contains(r)) out << routeName(r);
  return out;
}

// Only ever closes the picker, and emits no signal itself.
void CallHostAudio::follow() {
  // The choices also close when the last output worth choosing goes during the call.
  if (!_state || _state->phase == CallPhase::ended || !_state->canPickRoute()) _pickerOpen = false;
}

void CallHostAudio::toggleMute() {
  _services.controller().toggleMute();
}

void CallHostAudio::toggleRoutePicker() {
  // Opening needs a choice of routes; closing is possible without one.
  if (!canPickRoute() && !_pickerOpen) return;
  _pickerOpen = !_pickerOpen;
  signalChanges();
}

void CallHostAudio::selectRoute(const QString& route) {
  // An unknown name matches nothing and leaves picker and route as they are.
  for (int i = 0; i < 4; ++i)
    if (route == QLatin1String(kRouteNames[i])) {
      _pickerOpen = false;
      _services.controller().selectAudioRoute(static_cast<CallAudioRoute>(i));
      signalChanges();
      return;
    }
}

void CallHostAudio::allowMicrophone() {
  _services.controller().allowMicrophone();
}

}  // namespace orlind::app::calls
