// The arms that change a message already stored: edits, deletions, reactions and the state
// of bot buttons. Each first finds its target with the ownership rule its action needs.
#pragma once

#include "messenger/pipelines/inbound/arms.h"

namespace orlind::messenger::inbound {

ArmResult edit(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult delete_for(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult reaction(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult button_press(store::Store& db, DispatchEnv& env, DispatchContext& ctx);
ArmResult buttons_disabled(store::Store& db, DispatchEnv& env, DispatchContext& ctx);

}  // namespace orlind::messenger::inbound
