#pragma once
// What the free functions of the facade keep between calls: the dialling state of
// registration, linking, the probes and the server-list calls (a messenger's pushed nodes
// and pins never reach it), its server directory, which every messenger opened through the
// facade reads, and the linked accounts a link session leaves for the messenger that
// opens next under the new token. One of each for the loaded library.
#include <memory>

#include "account/linking.h"
#include "net/dial_state.h"

namespace orlind::messenger::facade {

net::DialState& free_dial_state();
account::linking::LinkedAccounts& linked_accounts();

}  // namespace orlind::messenger::facade
