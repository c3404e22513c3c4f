/*
 * Mirrors the shared media policy and network type as plain strings and booleans for QML, and
 * turns the page's choices back into policy changes. The controller keeps no copy: getters read
 * the notifiers at each call, and setters hand a change to the policy notifier, whose signal is
 * relayed to the page. Before attach() the getters return empty or false and the setters do
 * nothing.
 */
#include "features/settings/media_settings_page.h"

#include "shell/state/scope_of.h"
#include "data/media/media_settings.h"

namespace orlind::app {

MediaSettingsController::MediaSettingsController(QObject* parent) : QObject(parent) {}

MediaSettingsController::MediaSettingsController(ProviderScope& scope, QObject* parent)
    : QObject(parent) {
  attach(scope);
}

void MediaSettingsController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void MediaSettingsController::attach(ProviderScope& scope) {
  _policy = &scope.read(mediaPolicyProvider);
  _network = &scope.read(networkTypeProvider);
  connect(_policy, &MediaPolicyNotifier::policyChanged, this, &MediaSettingsController::policyChanged);
  connect(_network, &NetworkTypeNotifier::networkTypeChanged, this,
          &MediaSettingsController::networkTypeChanged);
  // Bindings may have been evaluated while both pointers were null; these signals make them read
  // the real values.
  emit policyChanged();
  emit networkTypeChanged();
}

QString MediaSettingsController::sendQuality() const {
  return _policy ? sendQualityName(_policy->policy().sendQuality) : QString();
}
bool MediaSettingsController::saveTraffic() const { return _policy && _policy->policy().saveTraffic; }
bool MediaSettingsController::hdLater() const { return _policy && _policy->policy().hdLaterOnWifi; }
QString MediaSettingsController::onWifi() const {
  return _policy ? autoDownloadName(_policy->policy().onWifi) : QString();
}
QString MediaSettingsController::onMobile() const {
  return _policy ? autoDownloadName(_policy->policy().onMobile) : QString();
}
QString MediaSettingsController::onRoaming() const {
  return _policy ? autoDownloadName(_policy->policy().onRoaming) : QString();
}
QString MediaSettingsController::networkType() const {
  // An unknown network reads as an empty string, the same as no notifier at all.
  return _network && _network->known() ? _network->networkTypeName() : QString();
}

// The change carries just the one field being edited and leaves the others unset. A name that is
// not recognised leaves this field unset too, and then no update is sent.
void MediaSettingsController::setSendQuality(const QString& name) {
  MediaPolicyChange c;
  c.sendQuality = sendQualityFromName(name);
  if (_policy && c.sendQuality) _policy->update(c);
}

void MediaSettingsController::setSaveTraffic(bool on) {
  MediaPolicyChange c;
  c.saveTraffic = on;
  if (_policy) _policy->update(c);
}

void MediaSettingsController::setHdLater(bool on) {
  MediaPolicyChange c;
  c.hdLaterOnWifi = on;
  if (_policy) _policy->update(c);
}

// Both names are checked before anything is sent: ("mobile", "photos") fills only onMobile, while
// an unknown network or level returns without an update.
void MediaSettingsController::setAutoDownload(const QString& network, const QString& level) {
  const auto a = autoDownloadFromName(level);
  if (!_policy || !a) return;
  MediaPolicyChange c;
  if (network == QLatin1String("wifi")) c.onWifi = a;
  else if (network == QLatin1String("mobile")) c.onMobile = a;
  else if (network == QLatin1String("roaming")) c.onRoaming = a;
  else return;
  _policy->update(c);
}

}  // namespace orlind::app
