#pragma once

// The screens of every feature, by the QML module that holds each: what the assembly gives the
// router (AppRouter::setScreens), so that the router names no module. The boundary check reads
// the files named here as it reads the QML imports.

#include "data/router.h"

namespace orlind::app {

const ScreenTable& appScreens();

}  // namespace orlind::app
