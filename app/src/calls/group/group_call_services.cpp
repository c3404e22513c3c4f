#include "calls/group/group_call_services.h"

#include "calls/call_platform.h"
#include "calls/call_services.h"
#include "calls/rtc/gst/gst_rtc.h"
#include "core/preferences_provider.h"
#include "data/account/account_notifier.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "features/groups/group_providers.h"

namespace orlind::app::calls {

GroupCallServices::GroupCallServices(MessagingRepositoryHolder& repositories, AccountNotifier& account,
                                     CallServices& calls, rtc::RtcPlatform* rtc, std::shared_ptr<SimulationClock> clock,
                                     std::shared_ptr<SharedPreferences> prefs,
                                     std::function<bool(const QString&, const QString&)> isOwner, QObject* parent)
    : QObject(parent),
      _repositories(repositories),
      _account(account),
      _calls(calls),
      _rtc(rtc),
      _clock(std::move(clock)),
      _prefs(std::move(prefs)),
      _isOwner(std::move(isOwner)) {
  if (_rtc) {
    _mic = sharedWebRtcMicrophone(_rtc);
    _camera = sharedWebRtcCamera(_rtc);
  }
  // The one-to-one services rebuild their transport for a new repository first.
  connect(&calls, &CallServices::controllerChanged, this, [this] { rebuild(); });
  connect(&account, &AccountNotifier::accountChanged, this, [this] { rebuild(); });
  rebuild();
}

GroupCallServices::~GroupCallServices() {
  _controller.reset();
  if (_transport) _transport->dispose();
}

void GroupCallServices::rebuild() {
  _controller.reset();
  if (_transport) _transport->dispose();
  const auto& account = _account.account();
  auto* core = dynamic_cast<CoreMessagingRepository*>(&_repositories.repository());
  if (core && account)
    _transport = std::make_unique<CoreGroupCallTransport>(core->ready(),
                                                          GroupCallParticipant{account->userId, quint32(account->deviceId)});
  else
    _transport = std::make_unique<FakeGroupCallTransport>(
        account ? GroupCallParticipant{account->userId, quint32(account->deviceId)}
                : GroupCallParticipant{QStringLiteral("me"), 1});
  GroupCallControllerParts parts;
  parts.transport = _transport.get();
  parts.calls = &_calls.transport();
  parts.audio = _calls.audioRouter();
  parts.clock = _clock;
  if (_rtc) {
    parts.peerFactory = webRtcPeerOnSharedMicFactory(_rtc, _camera, _mic);
    parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(_rtc);
    parts.media = std::make_shared<WebRtcGroupCallMedia>(_mic, _camera);
  } else {
    parts.peerFactory = [](Later<QList<IceServer>>, bool, std::function<void(PeerOpenResult)> done) {
      done(std::unexpected(QStringLiteral("no WebRTC on this build")));
    };
  }
  if (_prefs) parts.relayOnly = CallDebugFlag(_prefs, CallDebugFlag::kRelayOnly).value();
  parts.isOwner = _isOwner;
  parts.ringSkipped = [] {};
  CallServices* calls = &_calls;
  parts.inOneToOneCall = [calls] {
    const auto& state = calls->controller().state();
    return state && state->phase != CallPhase::ended;
  };
  parts.onMobile = [] { return false; };  // no mobile networks on the desktop
  parts.saveTraffic = [] { return false; };
  _controller = std::make_unique<GroupCallController>(parts);
  emit controllerChanged();
}

const Provider<GroupCallServices> groupCallServicesProvider{
    "groupCallServicesProvider", [](ProviderScope& s) {
      QPointer<GroupInfoNotifier> groups = &s.read(groupInfoProvider);
      auto isOwner = [groups](const QString& chatId, const QString& userId) {
        if (!groups) return false;
        const auto& info = groups->state(chatId);
        if (!info.hasValue()) return false;
        for (const auto& m : info.value->members)
          if (m.id == userId) return m.role == GroupRole::Owner;
        return false;
      };
      return std::make_unique<GroupCallServices>(
          s.read(messagingRepositoryProvider), s.read(accountProvider), s.read(callServicesProvider),
          callRtcPlatform ? callRtcPlatform : rtc::gst::desktopRtcPlatform(), s.read(messagingClockProvider).shared(),
          preferencesIfSet(s), isOwner);
    }};

}  // namespace orlind::app::calls
