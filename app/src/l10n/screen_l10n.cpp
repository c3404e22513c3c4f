#include "l10n/screen_l10n.h"

#include <QObject>

#include "l10n/l10n_scope.h"
#include "l10n_catalogue.h"

namespace orlind::app {

const L10n& screenL10n(const QObject* object) {
  if (const L10nScope* scope = L10nScope::find(object))
    return static_cast<const L10n&>(*scope->catalogue());
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *english;
}

}  // namespace orlind::app
