// The arm of an attachment update: a variant that became ready after its message went out.
#pragma once

#include "messenger/pipelines/inbound/arms.h"

namespace orlind::messenger::inbound {

ArmResult attachment_update(store::Store& db, DispatchEnv& env, DispatchContext& ctx);

}  // namespace orlind::messenger::inbound
