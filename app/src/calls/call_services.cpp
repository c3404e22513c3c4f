#include "calls/call_services.h"

#include <QGuiApplication>
#include <QWindow>

#include "calls/call_platform.h"
#include "calls/rtc/gst/gst_call_sounds.h"
#include "calls/rtc/gst/gst_rtc.h"
#include "core/app_scope.h"
#include "core/desktop_notifications.h"
#include "core/shared_preferences.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/messaging/messaging_providers.h"

namespace orlind::app::calls {

rtc::RtcPlatform* callRtcPlatform = nullptr;

namespace {
std::shared_ptr<SharedPreferences> preferences() {
  try {
    return AppScope::instance().sharedPreferences();
  } catch (const std::exception&) {
    return nullptr;
  }
}
}  // namespace

CallServices::CallServices(MessagingRepositoryHolder& repositories, DesktopNotifier* notifier, rtc::RtcPlatform* rtc,
                           QObject* parent)
    : QObject(parent), _repositories(repositories), _rtc(rtc) {
  _platform = std::make_shared<DesktopCallPlatform>(notifier, [] {
    const auto windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty()) {
      windows.first()->show();
      windows.first()->raise();
      windows.first()->requestActivate();
    }
  });
  connect(&repositories, &MessagingRepositoryHolder::repositoryChanged, this, [this] { rebuild(); });
  rebuild();
}

CallServices::~CallServices() {
  _controller.reset();
  if (_transport) _transport->dispose();
}

void CallServices::rebuild() {
  _controller.reset();
  if (_transport) _transport->dispose();
  auto* core = dynamic_cast<CoreMessagingRepository*>(&_repositories.repository());
  if (core)
    _transport = std::make_unique<CoreCallTransport>(core->ready());
  else
    _transport = std::make_unique<FakeCallTransport>();
  CallControllerParts parts;
  parts.transport = _transport.get();
  parts.platform = _platform;
  parts.sounds = rtc::gst::desktopCallSounds();
  if (_rtc) {
    parts.peerFactory = webRtcPeerFactory(_rtc);
    parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(_rtc);
  }
  if (auto prefs = preferences()) {
    parts.pathMemory = std::make_shared<CallPathMemory>(prefs);
    parts.relayOnly = [prefs] { return CallDebugFlag(prefs, CallDebugFlag::kRelayOnly).value(); };
    parts.relayTcp = [prefs] { return CallDebugFlag(prefs, CallDebugFlag::kRelayTcp).value(); };
  }
  _controller = std::make_unique<CallController>(parts);
  emit controllerChanged();
}

const Provider<CallServices> callServicesProvider{
    "callServicesProvider", [](ProviderScope& s) {
      return std::make_unique<CallServices>(s.read(messagingRepositoryProvider), &s.read(desktopNotifierProvider),
                                            callRtcPlatform ? callRtcPlatform : rtc::gst::desktopRtcPlatform());
    }};

}  // namespace orlind::app::calls
