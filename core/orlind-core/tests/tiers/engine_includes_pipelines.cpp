// refused: messenger/inbound/view.h
#include "messenger/engine/engine.h"
#include "messenger/inbound/view.h"
