#pragma once

// The names every screen of every module reads, as types of Orlind.Base, the module of the
// lowest floor with QML names: the modules of the floors above import it and none below.

#include <QtQml/qqml.h>

#include "l10n/l10n_qml.h"

namespace orlind::app {

// The catalogue as the singleton L10n: QML would build a default-constructible type itself,
// where the engine's instance is the one exposed to it.
struct L10nSingleton {
  Q_GADGET
  QML_FOREIGN(orlind::app::L10nQml)
  QML_NAMED_ELEMENT(L10n)
  QML_SINGLETON

 public:
  static L10nQml* create(QQmlEngine* engine, QJSEngine* js) { return L10nQml::create(engine, js); }
};

}  // namespace orlind::app
