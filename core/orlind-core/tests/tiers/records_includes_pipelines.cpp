// refused: messenger/pipelines/message_view/view.h
#include "messenger/records/groups/group_texts.h"
#include "messenger/pipelines/message_view/view.h"
