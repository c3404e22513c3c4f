// refused: messenger/features/history/job.h
#include "messenger/pipelines/message_view/view.h"
#include "messenger/features/history/job.h"
