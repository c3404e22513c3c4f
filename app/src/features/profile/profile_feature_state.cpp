/*
 * Exposes the profile's holders to QML as properties of one object per engine. The constructor
 * ties each provider's key to a change signal, and the getters look the holder up through the
 * anchor on each read, so no holder pointer is cached here.
 */
#include "features/profile/profile_feature_state.h"

#include <vector>

#include "shell/state/holder_signals.h"
#include "shell/state/scope_anchor.h"
#include "features/profile/avatar_crop_host.h"
#include "features/profile/profile_page.h"
#include "features/profile/profile_photo_values.h"

namespace orlind::app {

namespace {

// The table is built on the first call, not during static initialisation, when providers from
// other source files may not be constructed yet. A new property needs its row here to have its
// signal followed.
const std::vector<HolderSignal<ProfileFeatureState>>& holderSignals() {
  static const std::vector<HolderSignal<ProfileFeatureState>> kSignals{
      {avatarCropHostProvider.key(), &ProfileFeatureState::avatarCropHostChanged},
      {profileFormServicesProvider.key(), &ProfileFeatureState::profileFormServicesChanged},
      {profileViewServicesProvider.key(), &ProfileFeatureState::profileViewServicesChanged},
  };
  return kSignals;
}

}  // namespace

ProfileFeatureState::ProfileFeatureState(ScopeAnchor& anchor, QObject* parent)
    : QObject(parent), _anchor(&anchor) {
  followHolders(anchor, this, &holderSignals);
}

ProfileFeatureState* ProfileFeatureState::create(QQmlEngine* engine, QJSEngine*) { return engineHolders<ProfileFeatureState>(*engine); }

AvatarCropHost* ProfileFeatureState::avatarCropHost() const {
  return madeHolder(_anchor, avatarCropHostProvider);
}
ProfileFormServices* ProfileFeatureState::profileFormServices() const {
  return madeHolder(_anchor, profileFormServicesProvider);
}
ProfileViewServices* ProfileFeatureState::profileViewServices() const {
  return madeHolder(_anchor, profileViewServicesProvider);
}

}  // namespace orlind::app
