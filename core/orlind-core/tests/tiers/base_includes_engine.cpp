// refused: messenger/engine/engine.h
#include "messenger/engine/engine.h"
#include "messenger/shared.h"
