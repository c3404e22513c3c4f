#pragma once

// The call's sound on the desktop: the sound outputs the system offers, each read as a route
// (a Bluetooth device, a headset or headphones, or a loudspeaker), and the choice of one,
// which moves the call's playback to that output.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "calls/call_platform.h"

namespace orlind::app::calls {

// One sound output as the system lists it.
struct AudioOutput {
  QByteArray id;
  QString description;
  bool isDefault = false;
  bool operator==(const AudioOutput&) const = default;
};

// The route an output stands for, from its name and id.
CallAudioRoute routeOfOutput(const AudioOutput& output);

class DesktopCallAudioRouter : public CallAudioRouter {
 public:
  using Outputs = std::function<QList<AudioOutput>()>;
  using Move = std::function<void(const QByteArray& outputId)>;
  // `outputs` lists the system's outputs when asked; `move` sends the call's playback to one.
  DesktopCallAudioRouter(Outputs outputs, Move move);

  // Offered in the order bluetooth, wired, earpiece, speaker, each once.
  QList<CallAudioRoute> routes() const override;
  // The chosen route while an output of it is still there, else the default output's.
  std::optional<CallAudioRoute> route() const override;
  // Moves the call's sound to the output of that route (the default one where it has
  // several); a route no output offers changes nothing.
  void select(CallAudioRoute route) override;
  void stop() override;
  void watch(std::function<void()> changed) override { _changed = std::move(changed); }
  // The system's outputs changed: a chosen output that went away gives the sound back to the
  // default output, and the watcher hears of the new routes.
  void outputsChanged();
  // What tells of output changes; it lives as long as the router.
  void setSource(std::unique_ptr<QObject> source) { _source = std::move(source); }

 private:
  std::optional<AudioOutput> chosenOutput(const QList<AudioOutput>& list) const;

  Outputs _outputs;
  Move _move;
  QByteArray _chosen;  // the id of the output chosen in this call
  std::function<void()> _changed;
  std::unique_ptr<QObject> _source;  // last, so it goes (and stops telling) first
};

// The desktop's router on the system's outputs (Qt Multimedia) and the call media's playback.
std::shared_ptr<CallAudioRouter> desktopCallAudioRouter();
// The system's sound inputs and outputs now (Qt Multimedia): whether there is one of each.
CallAudioDevices desktopAudioDevices();

}  // namespace orlind::app::calls
