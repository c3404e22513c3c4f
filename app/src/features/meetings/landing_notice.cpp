/*
 * Creates the notice that the provider shares and, once the bar's QML object is complete, ties its
 * model to it by passing the signal on; without a scope the key stays empty.
 */
#include "features/meetings/landing_notice.h"

#include "shell/state/scope_of.h"

namespace orlind::app {

const Provider<LandingNotice> landingNoticeProvider{
    "landingNoticeProvider", [](ProviderScope&) { return std::make_unique<LandingNotice>(); }};

void LandingNoticeModel::componentComplete() {
  ProviderScope* scope = scopeOf(this);
  if (!scope) return;
  _notice = &scope->read(landingNoticeProvider);
  connect(_notice, &LandingNotice::shown, this, &LandingNoticeModel::shown);
}

}  // namespace orlind::app
