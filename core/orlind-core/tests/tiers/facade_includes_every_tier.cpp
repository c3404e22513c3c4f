// builds
#include "messenger/engine/engine.h"
#include "messenger/history/job.h"
#include "messenger/messenger.h"
#include "messenger/shared.h"
