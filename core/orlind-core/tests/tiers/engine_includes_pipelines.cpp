// refused: messenger/message_view/view.h
#include "messenger/engine/engine.h"
#include "messenger/message_view/view.h"
