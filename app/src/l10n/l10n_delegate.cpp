#include "l10n/l10n_delegate.h"

#include <QFuture>

#include "l10n/l10n_base.h"
#include "l10n/l10n_lookup.h"

namespace orlind::app {

bool L10nDelegate::isSupported(const L10nLocale& locale) const {
  return isSupportedLocale(locale);
}

QFuture<std::shared_ptr<const L10nBase>> L10nDelegate::load(const L10nLocale& locale) const {
  auto found = lookupCatalogue(locale);
  return QtFuture::makeReadyFuture(found ? *found : std::shared_ptr<const L10nBase>());
}

bool L10nDelegate::shouldReload(const L10nDelegate&) const {
  return false;
}

}  // namespace orlind::app
