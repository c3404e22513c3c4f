// refused: messenger/message_view/view.h
#include "messenger/records/groups/group_texts.h"
#include "messenger/message_view/view.h"
