/*
 * Mirrors into the voice services whether the controller holds a call that has not ended, looked
 * at once on attaching, then at each state change and each replacement of the controller.
 */
#include "features/chats/voice_call_watch.h"

#include <QPointer>

#include "calls/call_services.h"
#include "data/voice/voice_providers.h"

namespace orlind::app {

void watchCallsForVoice(calls::CallServices& calls, VoiceServices& voice) {
  QPointer<calls::CallServices> c(&calls);
  QPointer<VoiceServices> v(&voice);
  auto update = [c, v] {
    if (!c || !v) return;
    const auto& state = c->controller().state();
    v->setOurCallNow(state.has_value() && state->phase != calls::CallPhase::ended);
  };
  auto follow = std::make_shared<QMetaObject::Connection>();
  auto attach = [c, v, update, follow] {
    if (!c || !v) return;
    // Otherwise a replaced controller that still lives would go on driving the update.
    QObject::disconnect(*follow);
    *follow = QObject::connect(&c->controller(), &calls::CallController::stateChanged, v.data(), update);
    update();
  };
  QObject::connect(&calls, &calls::CallServices::controllerChanged, &voice, attach);
  attach();
}

}  // namespace orlind::app
