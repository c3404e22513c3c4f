/*
 * Checks whether calls can connect by running a loopback over UDP and then over TCP, and turns
 * each result into a row of text keys. run() fetches TURN credentials, takes the audio router
 * unless a call is under way, and enters step(), which calls itself once more for TCP. Each
 * callback carries the generation it began with; close() raises that counter, so late answers are
 * dropped. The provider at the end supplies the loopback function that step() calls.
 */
#include "calls/call_test.h"

#include "calls/call_services.h"
#include "calls/rtc/gst/gst_rtc.h"
#include "data/messaging/messaging_providers.h"

namespace orlind::app::calls {

// The first stage that failed, in the order server, relay, path, picks the second key. With a
// server but no relay the answer is callTestFails and callTestNoRelay, whatever else the result
// holds.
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
  if (r.server && r.detail) return {*r.detail};
  return {};
}

CallTestModel::CallTestModel(CallServices& services, Loopback loopback, QObject* parent)
    : QObject(parent), _services(services), _loopback(std::move(loopback)) {
  // The services can swap their controller, so the old connection is dropped before the current
  // controller is watched. The direct call below makes the first connection.
  auto watch = [this] {
    disconnect(_callWatch);
    _callWatch = connect(&_services.controller(), &CallController::stateChanged, this, &CallTestModel::changed);
    emit changed();
  };
  connect(&_services, &CallServices::controllerChanged, this, watch);
  watch();
}

bool CallTestModel::callBusy() const { return _services.controller().state().has_value(); }

void CallTestModel::run() {
  if (_running || callBusy()) return;
  _running = true;
  _errorKey.clear();
  _results.clear();
  const quint64 generation = ++_generation;
  emit changed();
  _services.transport().turnCredentials([this, generation](TransportResult<QList<IceServer>> r) {
    if (generation != _generation) return;
    if (!r) {
      _errorKey = QStringLiteral("callTestNoCredentials");
      _running = false;
      emit changed();
      return;
    }
    // A call under way owns the audio routing; otherwise the test holds it for its runs.
    if (callBusy()) return step(*r, false, generation);
    // Kept in the member so that either the TCP result or close() can stop it.
    _audio = _services.audioRouter();
    _audio->start([this, servers = *r, generation] {
      if (generation == _generation) step(servers, false, generation);
    });
  });
}

void CallTestModel::releaseAudio() {
  // The member is emptied before stop(), so a repeated call does nothing, nor does one after a
  // test that never took the audio.
  if (auto audio = std::exchange(_audio, nullptr)) audio->stop();
}

void CallTestModel::step(const QList<IceServer>& servers, bool tcp, quint64 generation) {
  _loopback(servers, tcp, [this, servers, tcp, generation](CallLoopbackResult r) {
    if (generation != _generation) return;  // the screen closed meanwhile
    QVariantMap row;
    row[QStringLiteral("key")] = tcp ? QStringLiteral("call-test-tcp") : QStringLiteral("call-test-udp");
    row[QStringLiteral("connected")] = r.connected;
    row[QStringLiteral("titleKey")] = tcp ? QStringLiteral("callTestTcp") : QStringLiteral("callTestUdp");
    row[QStringLiteral("keys")] = callTestDetailKeys(r);
    row[QStringLiteral("extras")] = callTestDetailExtras(r);
    _results << row;
    // The UDP row is shown at once, while _running stays true until the TCP row is in.
    if (!tcp) {
      emit changed();
      step(servers, true, generation);
      return;
    }
    releaseAudio();
    _running = false;
    emit changed();
  });
}

void CallTestModel::close() {
  // Makes callbacks still on their way stale, so none can add a row to the cleared results.
  ++_generation;
  releaseAudio();
  _running = false;
  _errorKey.clear();
  _results.clear();
  emit changed();
}

const Provider<CallTestModel> callTestProvider{
    "callTestProvider", [](ProviderScope& s) {
      auto clock = s.read(messagingClockProvider).shared();
      return std::make_unique<CallTestModel>(
          s.read(callServicesProvider), [clock](const QList<IceServer>& servers, bool tcp,
                                                std::function<void(CallLoopbackResult)> done) {
            rtc::RtcPlatform* rtc = callRtcPlatform ? callRtcPlatform : rtc::gst::desktopRtcPlatform();
            if (!rtc) {
              CallLoopbackResult none;
              none.tcp = tcp;
              // Without media the run still reports whether the list has a server for this
              // protocol; callTestDetailExtras shows the detail only if it has.
              none.server = !callLoopbackServers(servers, tcp).isEmpty();
              none.detail = QStringLiteral("no media");
              done(none);
              return;
            }
            runWebRtcLoopback(*rtc, clock, servers, tcp, std::move(done));
          });
    }};

}  // namespace orlind::app::calls
