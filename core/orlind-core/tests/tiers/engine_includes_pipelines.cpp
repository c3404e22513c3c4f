// refused: messenger/pipelines/message_view/view.h
#include "messenger/engine/engine.h"
#include "messenger/pipelines/message_view/view.h"
