/*
 * Joins the debug line from the last quality reading and the bitrate step, and has the watch
 * compare the properties again whenever the debug tools are swapped, shown or hidden.
 */
#include "calls/ui/call_host_link.h"

#include "calls/call_quality.h"
#include "calls/ui/call_debug_tools.h"

namespace orlind::app::calls {

QString callDebugStats(const CallState& state) {
  if (state.phase == CallPhase::ended || !state.quality) return {};
  return state.quality->summary() + QStringLiteral(" · ") + callStepLabel(state.bitrate);
}

CallHostLink::CallHostLink(const std::optional<CallState>& state, QObject* parent)
    : QObject(parent), _state(state) {}

QString CallHostLink::debugStats() const {
  return _state && _tools && _tools->visible() ? callDebugStats(*_state) : QString();
}

void CallHostLink::setDebugTools(CallDebugTools* tools) {
  // Otherwise tools that were replaced while still alive would go on signalling here.
  if (_tools) disconnect(_tools, nullptr, this, nullptr);
  _tools = tools;
  if (_tools)
    connect(_tools, &CallDebugTools::visibleChanged, this, [this] { _watch.signalChanges(); });
  _watch.signalChanges();
}

}  // namespace orlind::app::calls
