// refused: messenger/inbound/view.h
#include "messenger/records/groups/group_texts.h"
#include "messenger/inbound/view.h"
