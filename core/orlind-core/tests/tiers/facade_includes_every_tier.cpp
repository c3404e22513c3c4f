// builds
#include "messenger/engine/engine.h"
#include "messenger/features/history/job.h"
#include "messenger/facade/messenger.h"
#include "messenger/base/shared.h"
