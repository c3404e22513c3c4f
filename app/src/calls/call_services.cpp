#include "calls/call_services.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QNetworkInformation>
#include <QPointer>
#include <QWindow>

#include "calls/call_audio_outputs.h"
#include "calls/call_platform.h"
#include "data/connlog/connection_log.h"
#include "data/media/media_settings.h"
#include "calls/gst_call_sounds.h"
#include "calls/rtc/gst/gst_rtc.h"
#include "shell/desktop_notifications.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/session_ports.h"
#include "data/probe_rules.h"

namespace orlind::app::calls {

const Provider<CallRtcHolder> callRtcProvider{"callRtcProvider", [](ProviderScope&) {
  return std::make_unique<CallRtcHolder>(rtc::gst::desktopRtcPlatform(), true);
}};

std::function<void(std::function<void(QString)>)> callNetworkKeyOf(NetworkTypeNotifier& notifier) {
  QPointer<NetworkTypeNotifier> network(&notifier);
  // A type only assumed names no network: such a call goes without memory or verdicts (a
  // platform without network information never answers, so waiting would gain nothing).
  return [network](std::function<void(QString)> done) {
    done(network && network->known() ? currentNetworkId(network->type()) : QString());
  };
}

std::function<QStringList(const QString& key)> callVerdictClassesOf(NetVerdicts& verdicts) {
  // The probe dates its verdicts by the wall clock. A network is known here only by its type
  // (this platform names no network itself), so a verdict on "wifi" may be another Wi-Fi's:
  // a call takes it only while it is fresh.
  return [&verdicts](const QString& key) {
    return verdicts.classes(key, QDateTime::currentMSecsSinceEpoch(), kCallVerdictMs);
  };
}

bool NetworkChangeFilter::take(QStringList kinds) {
  kinds.sort();
  const QString text = kinds.join(QLatin1Char(','));
  if (_seen && text == _last) return false;
  const bool first = !_seen;
  _seen = true;
  _last = text;
  // The first report is where the device stands, not a change; losing every network is none.
  return !first && !text.isEmpty() && text != QLatin1String("none");
}

CallServices::CallServices(MessagingSession& session, DesktopNotifier* notifier,
                           rtc::RtcPlatform* rtc, QObject* parent,
                           std::shared_ptr<SimulationClock> clock,
                           std::shared_ptr<SharedPreferences> prefs)
    : QObject(parent),
      _session(session),
      _rtc(rtc),
      _clock(std::move(clock)),
      _prefs(std::move(prefs)) {
  _platform = std::make_shared<DesktopCallPlatform>(notifier, [] {
    const auto windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty()) {
      windows.first()->show();
      windows.first()->raise();
      windows.first()->requestActivate();
    }
  });
  connect(&session, &MessagingSession::changed, this, [this] { rebuild(); });
  rebuild();
  watchNetwork();
}

void CallServices::watchNetwork() {
  // Without a connectivity back end the calls simply get no network changes.
  if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return;
  auto* info = QNetworkInformation::instance();
  if (!info) return;
  auto report = [this, info] {
    const auto medium = info->transportMedium();
    QString kind = info->reachability() == QNetworkInformation::Reachability::Disconnected
                       ? QStringLiteral("none")
                       : QString::fromLatin1(QMetaEnum::fromType<QNetworkInformation::TransportMedium>().valueToKey(
                                                 int(medium)))
                             .toLower();
    if (_network.take({kind}) && _controller) _controller->onNetworkChange();
  };
  report();
  connect(info, &QNetworkInformation::transportMediumChanged, this, report);
  connect(info, &QNetworkInformation::reachabilityChanged, this, report);
}

CallServices::~CallServices() {
  _controller.reset();
  if (_transport) _transport->dispose();
  // A tone still playing (the ended tone after the last call) stops with the app's scope.
  if (_sounds) _sounds->stop();
}

QDateTime CallServices::now() const { return _clock ? _clock->now() : QDateTime::currentDateTime(); }

void CallServices::setAudioRouter(std::shared_ptr<CallAudioRouter> audio) {
  _audio = audio ? std::move(audio) : std::make_shared<CallAudioRouter>();
  rebuild();
}

void CallServices::rebuild() {
  _controller.reset();
  if (_transport) _transport->dispose();
  if (const auto opening = _session.messengerOpening())
    _transport = std::make_unique<CoreCallTransport>(*opening);
  else
    _transport = std::make_unique<FakeCallTransport>();
  CallControllerParts parts;
  parts.transport = _transport.get();
  parts.platform = _platform;
  parts.clock = _clock;
  parts.connLog = connLog;
  _sounds = rtc::gst::desktopCallSounds();
  parts.sounds = _sounds;
  parts.audio = _audio;
  parts.identity = [this](const QString& id) { return _identity ? _identity(id) : PeerIdentity{}; };
  parts.audioDevices = [this] { return audioDevices(); };
  parts.callElsewhere = [this] { return _callElsewhere && _callElsewhere(); };
  parts.networkKey = [this](std::function<void(QString)> done) {
    if (!_networkKey) return done(QString());
    _networkKey(std::move(done));
  };
  parts.verdictClasses = [this](const QString& key) { return _verdictClasses ? _verdictClasses(key) : QStringList(); };
  if (_rtc) {
    parts.peerFactory = webRtcPeerFactory(_rtc);
    parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(_rtc);
  }
  if (auto prefs = _prefs) {
    parts.pathMemory = std::make_shared<CallPathMemory>(prefs);
    parts.relayOnly = [prefs] { return CallDebugFlag(prefs, CallDebugFlag::kRelayOnly).value(); };
    parts.relayTcp = [prefs] { return CallDebugFlag(prefs, CallDebugFlag::kRelayTcp).value(); };
  }
  _controller = std::make_unique<CallController>(parts);
  // An outgoing call whose peer's safety number changed ends before it connects.
  disconnect(_brokenWatch);
  _brokenWatch = connect(&_session.events(), &MessagingEvents::event, this, [this](const MessagingEvent& e) {
    if (e.kind == MessagingEvent::Kind::PeerVerificationBroken && _controller)
      _controller->endForBrokenVerification(e.peer);
  });
  emit controllerChanged();
}

const Provider<CallServices> callServicesProvider{
    "callServicesProvider", [](ProviderScope& s) {
      const CallRtcHolder& rtc = s.read(callRtcProvider);
      auto services = std::make_unique<CallServices>(
          s.read(messagingSessionProvider), &s.read(desktopNotifierProvider), rtc.platform(),
          nullptr, s.read(messagingClockProvider).shared(), preferencesIfSet(s));
      // The desktop's sound outputs; tests that bring their own media keep the plain router.
      if (rtc.desktop()) {
        services->setAudioRouter(desktopCallAudioRouter());
        services->setAudioDevices(desktopAudioDevices);
      }
      QPointer<ChatListNotifier> chats = &s.read(chatListProvider);
      QPointer<ContactsNotifier> contacts = &s.read(contactsProvider);
      services->setIdentity([chats, contacts](const QString& id) { return resolvePeerIdentity(id, chats, contacts); });
      // The verdicts live in the preferences; without them there is nothing to go by.
      if (preferencesIfSet(s)) {
        services->setNetwork(callNetworkKeyOf(s.read(networkTypeProvider)),
                             callVerdictClassesOf(s.read(netVerdictsProvider).verdicts()));
      }
      return services;
    }};

}  // namespace orlind::app::calls
