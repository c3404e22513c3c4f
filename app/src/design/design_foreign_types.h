#pragma once

// Types of the floors below the design that every module's classes name, as QML knows them
// in Orlind.Design, on which every module depends: the lists' base type, which the
// features' lists derive from, and the catalogue, the type of their `l10n` properties (the
// singleton L10n of Orlind.App is the same object).

#include <QtQml/qqml.h>

#include "shell/record_list.h"
#include "l10n/l10n_qml.h"

namespace orlind::app {

struct RecordListModelForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::RecordListModel)
  QML_ANONYMOUS
};

struct L10nQmlForeign {
  Q_GADGET
  QML_FOREIGN(orlind::app::L10nQml)
  QML_ANONYMOUS
};

}  // namespace orlind::app
