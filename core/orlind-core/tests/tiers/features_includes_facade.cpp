// refused: messenger/messenger.h
#include "messenger/history/job.h"
#include "messenger/messenger.h"
