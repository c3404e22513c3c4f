/*
 * Runs the self-test as one chain: relay credentials, the audio router unless a call is under way,
 * the UDP loopback and then the TCP one, with a row for each result. `_generation` ties the
 * callbacks to their run: `run` and `close` raise it, so a late answer finds another number and is
 * dropped. The provider at the end supplies the loopback, or an immediate failure where there is
 * no media platform.
 */
#include "calls/ui/call_test.h"

#include "calls/call_services.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messaging_clock.h"

namespace orlind::app::calls {

// The first stage not reached gives the reason: a named server without a relay candidate yields
// "callTestFails", then "callTestNoRelay".
QStringList callTestDetailKeys(const CallLoopbackResult& r) {
  if (r.connected) return {QStringLiteral("callTestWorks")};
  if (!r.server) return {QStringLiteral("callTestFails"), QStringLiteral("callTestNoServer")};
  if (!r.relay) return {QStringLiteral("callTestFails"), QStringLiteral("callTestNoRelay")};
  return {QStringLiteral("callTestFails"), QStringLiteral("callTestNoPath")};
}

QStringList callTestDetailExtras(const CallLoopbackResult& r) {
  if (r.connected) {
    const QString summary = r.quality ? r.quality->summary() : QString();
    return summary.isEmpty() ? QStringList{} : QStringList{summary};
  }
  // Without a server the keys already give the reason, so any detail is left out.
  if (r.server && r.detail) return {*r.detail};
  return {};
}

namespace {
std::vector<RecordRole<CallTestRow>> testRoles() {
  return {{"key", &CallTestRow::key},
          {"connected", &CallTestRow::connected},
          {"titleKey", &CallTestRow::titleKey},
          {"keys", &CallTestRow::keys},
          {"extras", &CallTestRow::extras}};
}
}  // namespace

CallTestModel::CallTestModel(CallServices& services, Loopback loopback, QObject* parent)
    : QObject(parent), _services(services), _loopback(std::move(loopback)), _results(testRoles()) {
  connect(&_services, &CallServices::controllerChanged, this, &CallTestModel::watchCall);
  watchCall();
}

// Moves the watch to the present controller and compares at once, since a new controller may
// differ in whether it has a call. State changes that keep a call present, or absent, signal
// nothing.
void CallTestModel::watchCall() {
  disconnect(_callWatch);
  auto busy = [this] {
    const bool now = _services.controller().state().has_value();
    if (now == _callBusy) return;
    _callBusy = now;
    emit callBusyChanged();
  };
  _callWatch = connect(&_services.controller(), &CallController::stateChanged, this, busy);
  busy();
}

// Asks the controller itself; `_callBusy` only remembers the value last compared, for the signal.
bool CallTestModel::callBusy() const { return _services.controller().state().has_value(); }

void CallTestModel::setRunning(bool running) {
  if (_running == running) return;
  _running = running;
  emit runningChanged();
}

void CallTestModel::setErrorKey(const QString& key) {
  if (_errorKey == key) return;
  _errorKey = key;
  emit errorKeyChanged();
}

void CallTestModel::run() {
  if (_running || callBusy()) return;
  setRunning(true);
  setErrorKey({});
  _results.setRows({});
  // A first run takes 1, closing makes it 2 and the next run takes 3, so a late answer carrying 1
  // is dropped.
  const quint64 generation = ++_generation;
  _services.transport().turnCredentials([this, generation](TransportResult<QList<IceServer>> r) {
    if (generation != _generation) return;
    if (!r) {
      setErrorKey(QStringLiteral("callTestNoCredentials"));
      setRunning(false);
      return;
    }
    // A call under way owns the audio routing; otherwise the test holds it for its runs.
    if (callBusy()) return step(*r, false, generation);
    // Stored before it starts, so that closing the screen during the start can still stop it.
    _audio = _services.audioRouter();
    _audio->start([this, servers = *r, generation] {
      if (generation == _generation) step(servers, false, generation);
    });
  });
}

// The member is emptied before the stop, so a repeated call, or one for a run that took no router,
// does nothing.
void CallTestModel::releaseAudio() {
  if (auto audio = std::exchange(_audio, nullptr)) audio->stop();
}

void CallTestModel::step(const QList<IceServer>& servers, bool tcp, quint64 generation) {
  _loopback(servers, tcp, [this, servers, tcp, generation](CallLoopbackResult r) {
    if (generation != _generation) return;  // the screen closed meanwhile
    _results.append({.key = tcp ? QStringLiteral("call-test-tcp") : QStringLiteral("call-test-udp"),
                     .connected = r.connected,
                     .titleKey = tcp ? QStringLiteral("callTestTcp") : QStringLiteral("callTestUdp"),
                     .keys = callTestDetailKeys(r),
                     .extras = callTestDetailExtras(r)});
    // TCP follows even when UDP failed, and the router stays held between the two; only the TCP
    // result ends the test.
    if (!tcp) {
      step(servers, true, generation);
      return;
    }
    releaseAudio();
    setRunning(false);
  });
}

void CallTestModel::close() {
  // A loopback under way is not cancelled: it runs to its own end, and its result then meets a
  // newer number.
  ++_generation;
  releaseAudio();
  setRunning(false);
  setErrorKey({});
  _results.setRows({});
}

const Provider<CallTestModel> callTestProvider{
    "callTestProvider", [](ProviderScope& s) {
      auto clock = s.read(messagingClockProvider).shared();
      rtc::RtcPlatform* rtc = s.read(callRtcProvider).platform();
      return std::make_unique<CallTestModel>(
          s.read(callServicesProvider), [clock, rtc](const QList<IceServer>& servers, bool tcp,
                                                     std::function<void(CallLoopbackResult)> done) {
            if (!rtc) {
              CallLoopbackResult none;
              none.tcp = tcp;
              // The addresses are still looked up, so a missing relay address is named as the
              // reason; otherwise "no media" shows as the row's detail.
              none.server = !callLoopbackServers(servers, tcp).isEmpty();
              none.detail = QStringLiteral("no media");
              done(none);
              return;
            }
            runWebRtcLoopback(*rtc, clock, servers, tcp, std::move(done));
          });
    }};

}  // namespace orlind::app::calls
