// refused: messenger/facade/messenger.h
#include "messenger/features/history/job.h"
#include "messenger/facade/messenger.h"
