/*
 * Runs an injected self-test and publishes its outcome as properties. start() moves the state from
 * checking to ok or failed, and retry() leads from failed back to checking and into start() again.
 * The provider at the end supplies the real check from the core bridge.
 */
#include "data/self_test_state.h"

#include <QPointer>

#include "bridge/core_loader.h"
#include "orlind_app_version.h"

namespace orlind::app {

SelfTestState::SelfTestState(Run run, QString appVersion, QObject* parent)
    : QObject(parent), _run(std::move(run)), _appVersion(std::move(appVersion)) {
  _watch.look();
}

void SelfTestState::start() {
  if (_started || !_run) return;
  _started = true;
  // The answer may come after this object is gone, so the callback holds a QPointer rather than
  // `this`.
  QPointer<SelfTestState> self = this;
  _run(this, [self](std::expected<QString, QString> r) {
    if (!self) return;
    if (r) {
      self->_state = QStringLiteral("ok");
      self->_coreVersion = *r;
    } else {
      self->_state = QStringLiteral("failed");
      self->_error = r.error();
    }
    self->_watch.signalChanges();
  });
}

void SelfTestState::retry() {
  if (_state != QLatin1String("failed")) return;
  // start() returns at once while _started is set, so this must be cleared before it is called
  // below.
  _started = false;
  _state = QStringLiteral("checking");
  _error.clear();
  _watch.signalChanges();
  start();
}

const Provider<SelfTestState> selfTestProvider{
    "selfTestProvider", [](ProviderScope&) {
      auto run = [](QObject* context, std::function<void(std::expected<QString, QString>)> done) {
        bridge::selfTestValue().then(context, [done](const auto& r) {
          if (r)
            done(*r);
          else
            done(std::unexpected(bridge::errorText(r.error())));
        });
      };
      return std::make_unique<SelfTestState>(run, QStringLiteral(ORLIND_APP_VERSION));
    }};

}  // namespace orlind::app
