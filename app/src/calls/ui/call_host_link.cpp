#include "calls/ui/call_host_link.h"

namespace orlind::app::calls {

CallHostLink::CallHostLink(const std::optional<CallState>& state, QObject* parent)
    : QObject(parent), _state(state) {}

}  // namespace orlind::app::calls
