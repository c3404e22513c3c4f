// refused: messenger/history/job.h
#include "messenger/message_view/view.h"
#include "messenger/history/job.h"
