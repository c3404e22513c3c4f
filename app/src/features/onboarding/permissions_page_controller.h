#pragma once

#include <QtQml/qqmlregistration.h>
// The permissions page: one button asks every start permission, then the
// introduction ends and the router moves on to the chat list.

#include <memory>

#include "features/onboarding/onboarding_page.h"
#include "features/onboarding/start_permissions.h"

namespace orlind::app::onboarding {

// The base by its full name: the QML type registration looks it up so.
class PermissionsPageController : public orlind::app::onboarding::OnboardingPage {
  Q_OBJECT
  QML_ELEMENT
 public:
  using OnboardingPage::OnboardingPage;

  // The requests' surroundings; the desktop's by default.
  void setEnvironment(StartPermissionsEnv env) { _env = std::move(env); }

  // Busy stays set: the page is left in any case.
  Q_INVOKABLE void allow();

 private:
  std::optional<StartPermissionsEnv> _env;
  GrantedAppPermissions _granted;
};

}  // namespace orlind::app::onboarding
