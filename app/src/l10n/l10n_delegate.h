// The catalogue's delegate, installed by the root view: which locales have a catalogue and
// loading one. Stateless; one instance serves the whole application.
#pragma once

#include <QFuture>
#include <memory>

#include "l10n/l10n_locale.h"

namespace orlind::app {

class L10nBase;

class L10nDelegate {
 public:
  bool isSupported(const L10nLocale& locale) const;

  // Already finished when it returns: the catalogue is compiled in, nothing is read or
  // awaited. The locale must be supported (isSupported); otherwise the future holds nullptr.
  QFuture<std::shared_ptr<const L10nBase>> load(const L10nLocale& locale) const;

  // Replacing the delegate never reloads a catalogue.
  bool shouldReload(const L10nDelegate& old) const;
};

}  // namespace orlind::app
