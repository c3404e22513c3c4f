/*
 * Reads and writes the call debug switches in the preferences and presents them as properties that
 * signal their changes. Nothing is cached: each getter reads the preferences again. Writes made
 * through CallDebugTools go through change, which compares the values before and after and signals
 * just those that differ.
 */
#include "calls/ui/call_debug_tools.h"

#include "calls/call_platform.h"
#include "shell/preferences_provider.h"

namespace orlind::app::calls {

namespace {
constexpr const char* kSwitches[] = {CallDebugFlag::kTools, CallDebugFlag::kRelayOnly, CallDebugFlag::kRelayTcp};
}

bool callDebugToolsVisible(const std::shared_ptr<SharedPreferences>& prefs) {
  // One switch is enough, so relay-only alone keeps the tools visible even with their own switch
  // off.
  for (const char* key : kSwitches)
    if (CallDebugFlag(prefs, QString::fromLatin1(key)).value()) return true;
  return false;
}

void toggleCallDebugTools(const std::shared_ptr<SharedPreferences>& prefs) {
  if (callDebugToolsVisible(prefs)) {
    for (const char* key : kSwitches) CallDebugFlag(prefs, QString::fromLatin1(key)).set(false);
  } else {
    CallDebugFlag(prefs, QString::fromLatin1(CallDebugFlag::kTools)).set(true);
  }
}

CallDebugTools::CallDebugTools(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)) {}

void CallDebugTools::change(const std::function<void()>& write) {
  // One write can move several properties: with only relay TCP on, toggle clears all three
  // switches, and both visible and relayTcp are signalled.
  const bool visibleWas = visible(), relayOnlyWas = relayOnly(), relayTcpWas = relayTcp();
  write();
  if (visible() != visibleWas) emit visibleChanged();
  if (relayOnly() != relayOnlyWas) emit relayOnlyChanged();
  if (relayTcp() != relayTcpWas) emit relayTcpChanged();
}

void CallDebugTools::toggle() {
  change([this] { toggleCallDebugTools(_prefs); });
}

bool CallDebugTools::relayOnly() const {
  // Without preferences this reads as off.
  return _prefs && CallDebugFlag(_prefs, QString::fromLatin1(CallDebugFlag::kRelayOnly)).value();
}

void CallDebugTools::setRelayOnly(bool on) {
  // Setting the present value again writes and signals nothing.
  if (!_prefs || on == relayOnly()) return;
  change([&] { CallDebugFlag(_prefs, QString::fromLatin1(CallDebugFlag::kRelayOnly)).set(on); });
}

bool CallDebugTools::relayTcp() const {
  return _prefs && CallDebugFlag(_prefs, QString::fromLatin1(CallDebugFlag::kRelayTcp)).value();
}

void CallDebugTools::setRelayTcp(bool on) {
  if (!_prefs || on == relayTcp()) return;
  // Goes through change because switching the last one off also hides the tools.
  change([&] { CallDebugFlag(_prefs, QString::fromLatin1(CallDebugFlag::kRelayTcp)).set(on); });
}

const Provider<CallDebugTools> callDebugToolsProvider{
    "callDebugToolsProvider", [](ProviderScope& s) {
      // No preferences: the tools stay hidden and the toggle does nothing.
      return std::make_unique<CallDebugTools>(preferencesIfSet(s));
    }};

}  // namespace orlind::app::calls
