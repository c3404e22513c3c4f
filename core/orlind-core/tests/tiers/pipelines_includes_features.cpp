// refused: messenger/history/job.h
#include "messenger/inbound/view.h"
#include "messenger/history/job.h"
