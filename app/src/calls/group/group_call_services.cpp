/*
 * Builds and owns the group call stack: transport, controller and system parts, in that order,
 * each used by the next. A change of account or of the one-to-one controller tears the stack down
 * in reverse and builds it anew, then controllerChanged tells listeners to take the new
 * controller. Chat actions go through an entry made afresh for each start or join. The provider at
 * the end supplies the owner check, permissions, names and group info, then hooks up the quit
 * farewell and the watch for new members.
 */
#include "calls/group/group_call_services.h"

#include "calls/call_platform.h"
#include "calls/call_services.h"
#include "calls/group/group_call_newcomers.h"
#include "shell/preferences_provider.h"
#include "shell/quit_farewells.h"
#include "shell/settings.h"
#include "data/account/account_notifier.h"
#include "data/media/app_permissions.h"
#include "data/background_service.h"
#include "data/groups/group_providers.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_clock.h"
#include "data/messaging/session_ports.h"

#include <QTimer>

namespace orlind::app::calls {

GroupCallServices::GroupCallServices(MessagingSession& session, AccountNotifier& account,
                                     CallServices& calls, rtc::RtcPlatform* rtc, std::shared_ptr<SimulationClock> clock,
                                     std::shared_ptr<SharedPreferences> prefs,
                                     std::function<bool(const QString&, const QString&)> isOwner, QObject* parent,
                                     GroupCallSystemParts system)
    : QObject(parent),
      _session(session),
      _account(account),
      _calls(calls),
      _rtc(rtc),
      _clock(std::move(clock)),
      _prefs(std::move(prefs)),
      _isOwner(std::move(isOwner)),
      _systemParts(std::move(system)) {
  // Taken once and kept across rebuilds, so successive controllers work on the same microphone and
  // camera objects.
  if (_rtc) {
    _mic = sharedWebRtcMicrophone(_rtc);
    _camera = sharedWebRtcCamera(_rtc);
  }
  // The one-to-one services rebuild their transport for a new session first.
  connect(&calls, &CallServices::controllerChanged, this, [this] { rebuild(); });
  connect(&account, &AccountNotifier::accountChanged, this, [this] { rebuild(); });
  rebuild();
  // The callback reads _system when asked, so it follows rebuilds and answers false while there is
  // none. It holds `this`, which is why the destructor clears it.
  calls.setCallElsewhere([this] { return _system && _system->callElsewhere(); });
}

// Users go before what they use: the newcomers watch reads the controller through this object, the
// system follows the controller, and the controller holds a plain pointer to the transport.
GroupCallServices::~GroupCallServices() {
  _newcomers.reset();
  if (_farewells) _farewells->remove(_farewell);
  _calls.setCallElsewhere({});
  _system.reset();
  _controller.reset();
  if (_transport) _transport->dispose();
}

// Replaces the whole stack, in the destructor's order, because the controller's transport pointer
// is fixed when it is made. Whatever call state the old controller held goes with it.
void GroupCallServices::rebuild() {
  _system.reset();
  _controller.reset();
  if (_transport) _transport->dispose();
  const auto& account = _account.account();
  const auto opening = _session.messengerOpening();
  // The core transport needs both an opening messenger and an account. Without either, the fake
  // one stands in, under the account's id if there is one, so the controller has a transport in
  // every case.
  if (opening && account)
    _transport = std::make_unique<CoreGroupCallTransport>(*opening,
                                                          GroupCallParticipant{account->userId, quint32(account->deviceId)});
  else
    _transport = std::make_unique<FakeGroupCallTransport>(
        account ? GroupCallParticipant{account->userId, quint32(account->deviceId)}
                : GroupCallParticipant{QStringLiteral("me"), 1});
  GroupCallControllerParts parts;
  parts.transport = _transport.get();
  // A plain pointer into the one-to-one services, renewed by the rebuild that follows their
  // controllerChanged.
  parts.calls = &_calls.transport();
  parts.audio = _calls.audioRouter();
  parts.audioDevices = [calls = &_calls] { return calls->audioDevices(); };
  parts.clock = _clock;
  if (_rtc) {
    parts.peerFactory = webRtcPeerOnSharedMicFactory(_rtc, _camera, _mic);
    parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(_rtc);
    parts.media = std::make_shared<WebRtcGroupCallMedia>(_rtc, _mic, _camera, _systemParts.mediaPermitted);
  } else {
    // Reports failure through `done` at once, so opening a peer without WebRTC ends in an error
    // rather than a wait.
    parts.peerFactory = [](Later<QList<IceServer>>, bool, std::function<void(PeerOpenResult)> done) {
      done(std::unexpected(QStringLiteral("no WebRTC on this build")));
    };
  }
  // Read while building, so a changed flag is picked up by the next rebuild.
  if (_prefs) parts.relayOnly = CallDebugFlag(_prefs, CallDebugFlag::kRelayOnly).value();
  parts.isOwner = _isOwner;
  parts.ringSkipped = [] {};
  CallServices* calls = &_calls;
  // A call that has ended but still has a state does not count here; the entry's oneToOneExists
  // counts any state.
  parts.inOneToOneCall = [calls] {
    const auto& state = calls->controller().state();
    return state && state->phase != CallPhase::ended;
  };
  parts.onMobile = [] { return false; };  // no mobile networks on the desktop
  parts.saveTraffic = [] { return false; };
  _controller = std::make_unique<GroupCallController>(parts);
  // Defaults are filled into a copy, so _systemParts keeps only what was passed in and each
  // rebuild asks the one-to-one services again.
  GroupCallSystemParts system = _systemParts;
  if (!system.platform) system.platform = _calls.platform();
  if (!system.sounds) system.sounds = _calls.sounds();
  system.oneToOne = parts.inOneToOneCall;
  _system = std::make_unique<GroupCallSystem>(system);
  _system->follow(_controller.get());
  // Comes last because listeners read controller() straight away and need the finished stack.
  emit controllerChanged();
}

GroupCallEntry GroupCallServices::entry(std::function<void(const QString&)> say) const {
  GroupCallEntry e;
  // A plain pointer that lasts until the next rebuild, so an entry should be made for one action
  // and not stored.
  e.controller = _controller.get();
  CallServices* calls = &_calls;
  e.oneToOneExists = [calls] { return calls->controller().state().has_value(); };
  e.cameraAllowed = _systemParts.cameraAllowed;
  e.l10n = _systemParts.l10n;
  AccountNotifier* account = &_account;
  // The fallback ignores the chat and offers the account's phone, or an empty string without an
  // account. A myName given in the system parts replaces it.
  e.myName = [account](const QString&) {
    return groupCallMyName(std::nullopt, account->account() ? account->account()->phone : QString());
  };
  if (_systemParts.myName) e.myName = _systemParts.myName;
  e.say = std::move(say);
  return e;
}

// Registers one farewell at a time, removing the earlier one first. The callback looks up the
// controller when it runs, so a rebuild in between does no harm.
void GroupCallServices::sayFarewellOn(QuitFarewells& farewells) {
  if (_farewells) _farewells->remove(_farewell);
  _farewells = &farewells;
  QPointer<GroupCallServices> self(this);
  _farewell = farewells.add([self](std::function<void()> said) {
    // With no active call there is nothing to leave, so `said` is called at once.
    if (!self || !self->_controller || self->_controller->phase() != GroupCallPhase::active)
      return said();
    self->_controller->leave([self, said] {
      if (!self) return said();
      // The answer is held back for kLeaveOnWireMs after leave reports, giving the message time to
      // go out.
      QTimer::singleShot(kLeaveOnWireMs, self, said);
    });
  });
}

// The watch looks at controller() while being made, which works because the constructor has
// already run rebuild.
void GroupCallServices::tellNewMembersOf(GroupInfoNotifier& groups) {
  _newcomers = std::make_unique<GroupCallNewcomers>(*this, groups);
}

void GroupCallServices::startInChat(const QString& chatId, bool video,
                                    std::function<void(const QString&)> say) {
  startGroupCall(entry(std::move(say)), chatId, video);
}

void GroupCallServices::joinHeard(const GroupCallHeard& heard, bool video, std::function<void(const QString&)> say) {
  joinGroupCall(entry(std::move(say)), heard, video);
}

namespace {

// The group info of a chat once it is loaded, waited for at most 2 seconds.
void groupInfoWithin(QPointer<GroupInfoNotifier> groups, const QString& chatId,
                     std::function<void(std::optional<GroupInfo>)> done) {
  if (!groups) return done(std::nullopt);
  // Loaded info is answered before this function returns, so `done` must be ready to run at once.
  // Its value may still be empty.
  if (const auto& now = groups->state(chatId); now.state == AsyncValue<GroupInfo>::State::Data)
    return done(now.value);
  // The signal and the timer compete to answer. The shared flag lets the first one through, so
  // `done` runs once at most.
  auto answered = std::make_shared<bool>(false);
  // Shared because `finish` needs the connection before connect has returned it.
  auto listener = std::make_shared<QMetaObject::Connection>();
  auto finish = [answered, listener, done](std::optional<GroupInfo> info) {
    if (*answered) return;
    *answered = true;
    QObject::disconnect(*listener);
    done(std::move(info));
  };
  *listener = QObject::connect(groups, &GroupInfoNotifier::changed, groups, [groups, chatId, finish](const QString& id) {
    if (id != chatId || !groups) return;
    const auto& state = groups->state(chatId);
    if (state.state == AsyncValue<GroupInfo>::State::Data) finish(state.value);
    // A failed load answers with no info at once instead of using up the 2 seconds.
    if (state.state == AsyncValue<GroupInfo>::State::Error) finish(std::nullopt);
  });
  QTimer::singleShot(2000, groups, [finish] { finish(std::nullopt); });
}

}  // namespace

const Provider<GroupCallServices> groupCallServicesProvider{
    "groupCallServicesProvider", [](ProviderScope& s) {
      // Guarded pointers, because the callbacks below are stored and may run after the notifier is
      // gone.
      QPointer<GroupInfoNotifier> groups = &s.read(groupInfoProvider);
      auto isOwner = [groups](const QString& chatId, const QString& userId) {
        if (!groups) return false;
        const auto& info = groups->state(chatId);
        // Until the group has loaded nobody counts as owner, so a caller gets false for the real
        // owner too.
        if (!info.hasValue()) return false;
        for (const auto& m : info.value->members)
          if (m.id == userId) return m.role == GroupRole::Owner;
        return false;
      };
      GroupCallSystemParts system;
      system.l10n = backgroundL10nOf(s.read(settingsProvider));
      QPointer<AppPermissionsHolder> permissions = &s.read(appPermissionsProvider);
      // Checks one permission per question: with `camera` true the microphone is not looked at.
      // Without a permissions holder the answer is no.
      system.mediaPermitted = [permissions](bool camera) {
        return permissions && permissions->permissions().status(camera ? AppPermission::camera
                                                                       : AppPermission::microphone) ==
                                  AppPermissionState::granted;
      };
      system.groupInfo = [groups](const QString& chatId, std::function<void(std::optional<GroupInfo>)> done) {
        groupInfoWithin(groups, chatId, std::move(done));
      };
      QPointer<ChatListNotifier> chats = &s.read(chatListProvider);
      QPointer<ContactsNotifier> contacts = &s.read(contactsProvider);
      system.identity = [chats, contacts](const QString& id) { return resolvePeerIdentity(id, chats, contacts); };
      QPointer<AccountNotifier> account = &s.read(accountProvider);
      // Unlike groupInfoWithin this does not wait: it passes on whatever info is present, possibly
      // none, with the account's phone beside it.
      system.myName = [groups, account](const QString& chatId) {
        std::optional<GroupInfo> info;
        if (groups) info = groups->state(chatId).value;
        return groupCallMyName(info, account && account->account() ? account->account()->phone : QString());
      };
      auto services = std::make_unique<GroupCallServices>(
          s.read(messagingSessionProvider), s.read(accountProvider),
          s.read(callServicesProvider), s.read(callRtcProvider).platform(),
          s.read(messagingClockProvider).shared(), preferencesIfSet(s), isOwner, nullptr, system);
      // Both hooks need finished services, as the farewell and the newcomers watch each work
      // through their controller.
      services->sayFarewellOn(s.read(quitFarewellsProvider));
      if (groups) services->tellNewMembersOf(*groups);
      return services;
    }};

// Reading the services provider here has them built before the holder that refers to them.
const Provider<GroupCallSystemHolder> groupCallSystemProvider{
    "groupCallSystemProvider",
    [](ProviderScope& s) { return std::make_unique<GroupCallSystemHolder>(s.read(groupCallServicesProvider)); }};

}  // namespace orlind::app::calls
