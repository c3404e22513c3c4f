#pragma once

// The profile's holders as QML sees them: one singleton of typed properties in
// Orlind.Profile, so the feature's screens read them without the top module.
//
//   import Orlind.Profile
//   ProfileState.profileViewServices.photoArrows
//
// A property is the holder the engine's scope has made, or null until the scope makes it;
// its signal follows the holder's making and disposal. Reading a property never makes a
// holder.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QJSEngine;

Q_MOC_INCLUDE("features/profile/avatar_crop_host.h")
Q_MOC_INCLUDE("features/profile/profile_page.h")
Q_MOC_INCLUDE("features/profile/profile_photo_values.h")

namespace orlind::app {

class ScopeAnchor;
class AvatarCropHost;
class ProfileFormServices;
class ProfileViewServices;

class ProfileFeatureState : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ProfileState)
  QML_SINGLETON

  Q_PROPERTY(
      orlind::app::AvatarCropHost* avatarCropHost READ avatarCropHost NOTIFY avatarCropHostChanged)
  Q_PROPERTY(orlind::app::ProfileFormServices* profileFormServices READ profileFormServices NOTIFY
                 profileFormServicesChanged)
  Q_PROPERTY(orlind::app::ProfileViewServices* profileViewServices READ profileViewServices NOTIFY
                 profileViewServicesChanged)

 public:
  // The holders of the scope exposed to the anchor's engine, whichever it is now.
  explicit ProfileFeatureState(ScopeAnchor& anchor, QObject* parent = nullptr);
  // The engine's instance, following the scope exposed to it; every property is null
  // while none is.
  static ProfileFeatureState* create(QQmlEngine* engine, QJSEngine*);

  AvatarCropHost* avatarCropHost() const;
  ProfileFormServices* profileFormServices() const;
  ProfileViewServices* profileViewServices() const;

 signals:
  void avatarCropHostChanged();
  void profileFormServicesChanged();
  void profileViewServicesChanged();

 private:
  QPointer<ScopeAnchor> _anchor;
};

}  // namespace orlind::app
