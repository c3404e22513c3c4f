#include "messenger/facade/free_state.h"

namespace orlind::messenger::facade {
namespace {

struct FreeState {
  net::DialState dial;
  account::linking::LinkedAccounts linked;
};

// Made at first use and never destroyed: a free function may still run while the process
// exits.
FreeState& free_state() {
  static FreeState* const state = new FreeState();
  return *state;
}

}  // namespace

net::DialState& free_dial_state() {
  return free_state().dial;
}
account::linking::LinkedAccounts& linked_accounts() {
  return free_state().linked;
}

}  // namespace orlind::messenger::facade
