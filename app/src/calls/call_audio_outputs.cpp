/*
 * Reads the system's outputs as routes and keeps the id of the one chosen for the call, empty
 * while playback follows the system default. The list is fetched anew for each question, so no
 * copy can go stale. The id changes in select, stop and outputsChanged, which pass the new one to
 * the move callback; an empty id there stands for the default output. The factory at the end ties
 * this to Qt Multimedia and the call media's playback.
 */
#include "calls/call_audio_outputs.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <algorithm>

#include "calls/rtc/gst/gst_rtc.h"

namespace orlind::app::calls {

CallAudioRoute routeOfOutput(const AudioOutput& output) {
  const QString text = output.description.toLower() + QLatin1Char(' ') + QString::fromUtf8(output.id).toLower();
  // Bluetooth is tested before the wired words, so a "Bluetooth Headset" is bluetooth; an output
  // that matches no word falls through to speaker.
  if (text.contains(QLatin1String("bluez")) || text.contains(QLatin1String("bluetooth")))
    return CallAudioRoute::bluetooth;
  for (const char* w : {"headset", "headphone", "earphone"})
    if (text.contains(QLatin1String(w))) return CallAudioRoute::wired;
  return CallAudioRoute::speaker;
}

DesktopCallAudioRouter::DesktopCallAudioRouter(Outputs outputs, Move move)
    : _outputs(std::move(outputs)), _move(std::move(move)) {}

QList<CallAudioRoute> DesktopCallAudioRouter::routes() const {
  QList<CallAudioRoute> present;
  for (const auto& o : _outputs()) present << routeOfOutput(o);
  QList<CallAudioRoute> out;
  // Walking a fixed order sorts and removes duplicates at once: two loudspeakers and a headset
  // give wired, speaker.
  for (auto r : {CallAudioRoute::bluetooth, CallAudioRoute::wired, CallAudioRoute::earpiece, CallAudioRoute::speaker})
    if (present.contains(r)) out << r;
  return out;
}

std::optional<AudioOutput> DesktopCallAudioRouter::chosenOutput(const QList<AudioOutput>& list) const {
  for (const auto& o : list)
    if (!_chosen.isEmpty() && o.id == _chosen) return o;
  for (const auto& o : list)
    if (o.isDefault) return o;
  if (!list.isEmpty()) return list.front();
  return std::nullopt;
}

std::optional<CallAudioRoute> DesktopCallAudioRouter::route() const {
  const auto o = chosenOutput(_outputs());
  return o ? std::optional(routeOfOutput(*o)) : std::nullopt;
}

void DesktopCallAudioRouter::select(CallAudioRoute route) {
  const auto list = _outputs();
  std::optional<AudioOutput> pick;
  // The first match is kept unless a later one is the system default.
  for (const auto& o : list)
    if (routeOfOutput(o) == route && (!pick || (o.isDefault && !pick->isDefault))) pick = o;
  if (!pick || pick->id == _chosen) return;
  _chosen = pick->id;
  if (_move) _move(_chosen);
}

// A call's choice ends with it: the next call plays on the system's default output again.
void DesktopCallAudioRouter::stop() {
  if (_chosen.isEmpty()) return;
  _chosen.clear();
  if (_move) _move({});
}

void DesktopCallAudioRouter::outputsChanged() {
  if (!_chosen.isEmpty()) {
    const auto list = _outputs();
    const bool there = std::any_of(list.begin(), list.end(), [&](const AudioOutput& o) { return o.id == _chosen; });
    if (!there) {
      // Cleared before the watcher is told below, so a route() it asks for already gives the
      // fallback output.
      _chosen.clear();
      if (_move) _move({});
    }
  }
  if (_changed) _changed();
}

std::shared_ptr<CallAudioRouter> desktopCallAudioRouter() {
  auto router = std::make_shared<DesktopCallAudioRouter>(
      [] {
        QList<AudioOutput> out;
        for (const QAudioDevice& d : QMediaDevices::audioOutputs()) out << AudioOutput{d.id(), d.description(), d.isDefault()};
        return out;
      },
      [](const QByteArray& id) { rtc::gst::setCallAudioOutput(id); });
  auto devices = std::make_unique<QMediaDevices>();
  DesktopCallAudioRouter* r = router.get();
  // A plain pointer, because the router owns the devices object: a shared one held here would be a
  // cycle keeping both alive.
  QObject::connect(devices.get(), &QMediaDevices::audioOutputsChanged, devices.get(), [r] { r->outputsChanged(); });
  router->setSource(std::move(devices));
  return router;
}

CallAudioDevices desktopAudioDevices() {
  return {!QMediaDevices::audioInputs().isEmpty(), !QMediaDevices::audioOutputs().isEmpty()};
}

}  // namespace orlind::app::calls
