// refused: messenger/engine/engine.h
#include "messenger/engine/engine.h"
#include "messenger/base/shared.h"
