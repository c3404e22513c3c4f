#include "design/motion.h"

#include "shell/settings.h"
#include "design/appearance.h"
#include "design/art_emoji.h"

namespace orlind::app {

MotionNotifier::MotionNotifier(AppearanceNotifier& appearance, SettingsNotifier& settings, QObject* parent)
    : QObject(parent), _appearance(appearance), _settings(settings) {
  connect(&_appearance, &AppearanceNotifier::changed, this, &MotionNotifier::update);
  connect(&_settings, &SettingsNotifier::simpleModeChanged, this, &MotionNotifier::update);
  _on = motionAllowed(_reduce, _appearance.value(), _settings.simpleMode());
}

void MotionNotifier::setPlatformReducesMotion(bool reduce) {
  _reduce = reduce;
  update();
}

void MotionNotifier::update() {
  const bool on = motionAllowed(_reduce, _appearance.value(), _settings.simpleMode());
  if (on == _on) return;
  _on = on;
  emit changed();
}

const Provider<MotionNotifier> motionEnabledProvider{
    "motionEnabledProvider", [](ProviderScope& s) {
      return std::make_unique<MotionNotifier>(s.read(appearanceProvider), s.read(settingsProvider));
    }};

}  // namespace orlind::app
