// The languages the device prefers, for the app's language choice and the secretary's.
#pragma once

#include <QStringList>

namespace orlind::app {

// The device's preferred languages, the POSIX locale read as English.
QStringList devicePreferredLanguages();

}  // namespace orlind::app
