#pragma once

// The catalogue a group screen's controller speaks: that of the screen's
// scope, or English for a controller made in C++ outside every scope.

class QObject;

namespace orlind::app {

class L10n;
const L10n& screenL10n(const QObject* object);

}  // namespace orlind::app
