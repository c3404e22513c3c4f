/*
 * Turns the state of a group call controller into snapshots for the screens' view model. A change
 * signal from the controller leads to refresh, which builds a whole new snapshot and hands it to
 * the model, so nothing is patched in place. Names and pictures are looked up through the sources
 * while the snapshot is built. The provider at the end ties those sources to the app's notifiers,
 * and refreshes the view when names change or the services announce another controller.
 */
#include "calls/ui/group_call_controller_view.h"

#include <QDateTime>

#include "calls/group/group_call_quality.h"
#include "calls/group/group_call_services.h"
#include "calls/ui/group_call_names.h"
#include "calls/peer_identity.h"
#include "data/groups/group_providers.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/message_models.h"
#include "data/router.h"
#include "l10n/screen_l10n.h"
#include "l10n_catalogue.h"

namespace orlind::app::calls {

namespace {
// The view model compares the phase with these exact strings to choose a layer, so a changed
// spelling here would hide the call's card, page or bar.
QString phaseName(GroupCallPhase phase) {
  switch (phase) {
    case GroupCallPhase::idle: return QStringLiteral("idle");
    case GroupCallPhase::ringing: return QStringLiteral("ringing");
    case GroupCallPhase::active: return QStringLiteral("active");
  }
  return QStringLiteral("idle");
}

}  // namespace

GroupCallControllerView::GroupCallControllerView(GroupCallController* controller, GroupCallViewSources sources,
                                                 QObject* parent)
    : QObject(parent), _sources(std::move(sources)), _model(new GroupCallViewModel(*this, this)) {
  // This refreshes at once, so the sources and the model must exist by now; the initialiser list
  // has made both.
  setController(controller);
}

void GroupCallControllerView::setController(GroupCallController* controller) {
  // The old connection goes first, or a replaced controller that still lives would keep causing
  // refreshes. With no new controller the refresh shows a default snapshot, whose empty chat id
  // takes the layers down.
  disconnect(_watch);
  _controller = controller;
  if (controller) _watch = connect(controller, &GroupCallController::changed, this, &GroupCallControllerView::refresh);
  refresh();
}

void GroupCallControllerView::refresh() {
  _model->show(snapshot());
}

qint64 GroupCallControllerView::nowMs() const {
  return _sources.clock ? _sources.clock->now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

std::optional<HeardGroupCall> GroupCallControllerView::heardIn(const QString& chatId) const {
  if (!_controller) return std::nullopt;
  const auto heard = _controller->heardIn(chatId);
  if (!heard) return std::nullopt;
  return HeardGroupCall{heard->chatId, heard->callId, heard->count, heard->video};
}

void GroupCallControllerView::joinHeard(const HeardGroupCall& heard, bool video) {
  if (!_controller) return;
  const GroupCallHeard h{heard.chatId, heard.callId, heard.count, heard.video};
  // Without the source the controller joins directly, and no refusal is reported through this
  // path.
  if (!_sources.joinHeard) return _controller->join(video, h);
  // The answer may come after the view model is gone, so the callback holds it by a QPointer and
  // then drops the key.
  _sources.joinHeard(h, video, [model = QPointer<GroupCallViewModel>(_model)](const QString& key) {
    if (model) emit model->refused(key);
  });
}

GroupCallName GroupCallControllerView::memberOf(const QString& chatId, const QString& userId) const {
  // Without a member source the bare user id stands in as the name, with no picture.
  return _sources.member ? _sources.member(chatId, userId) : GroupCallName{userId, std::nullopt};
}

GroupCallSnapshot GroupCallControllerView::snapshot() const {
  GroupCallSnapshot s;
  if (!_controller) return s;
  const GroupCallController& c = *_controller;
  s.phase = phaseName(c.phase());
  s.callIdHex = c.callId() ? QString::fromLatin1(c.callId()->toHex()) : QString();
  s.chatId = c.chatId();
  // Those something vouches for: a name in someone's list alone neither fills the call nor
  // counts as in it.
  s.participants = c.roster() ? c.roster()->vouched() : 0;
  if (c.connectedAt()) s.connectedAtMs = c.connectedAt()->toMSecsSinceEpoch();
  s.micOn = c.micOn();
  s.micFailed = c.micFailed();
  s.micFailure = c.micFailure();
  s.noSpeaker = c.noSpeaker();
  s.cameraOn = c.cameraOn();
  s.cameraError = c.cameraErrorName();
  s.video = c.video();
  // Without a chat there is nobody to look up, and the view model counts such a snapshot as no
  // call, so names and tiles stay empty.
  if (s.chatId.isEmpty()) return s;
  s.group = _sources.group ? _sources.group(s.chatId) : GroupCallName{};
  if (c.ringer()) s.ringerName = memberOf(s.chatId, c.ringer()->userId).name;

  if (!c.speakerId().isEmpty()) s.speakerId = c.speakerId();
  QHash<QString, GroupCallName> names;
  // Looks each user up once per snapshot, however often the tiles ask. The returned reference
  // holds only until the next insert, which may rehash, so callers copy what they need straight
  // away.
  auto named = [&](const QString& user) -> const GroupCallName& {
    auto it = names.find(user);
    if (it == names.end()) it = names.insert(user, memberOf(s.chatId, user));
    return *it;
  };
  // Asking for the tiles is what fills `names`, so this must run before the loop below; the other
  // way round, pictures and avatar names would come out empty.
  s.tiles = c.tiles([&](const QString& user) { return named(user).name; });
  for (auto it = names.cbegin(); it != names.cend(); ++it) {
    if (it->picture) s.pictures.insert(it.key(), *it->picture);
    if (!it->avatarName.isEmpty()) s.avatarNames.insert(it.key(), it->avatarName);
  }
  return s;
}

const Provider<GroupCallControllerView> groupCallViewProvider{
    "groupCallViewProvider", [](ProviderScope& s) {
      auto& services = s.read(groupCallServicesProvider);
      QPointer<GroupInfoNotifier> groups = &s.read(groupInfoProvider);
      QPointer<ChatListNotifier> chats = &s.read(chatListProvider);
      QPointer<ContactsNotifier> contacts = &s.read(contactsProvider);
      GroupCallViewSources sources;
      sources.group = [groups](const QString& chatId) {
        // While the chat's information has no value `info` stays null, and the group then gets the
        // catalogue's text and no picture.
        const auto* info = groups && groups->state(chatId).hasValue() ? &*groups->state(chatId).value : nullptr;
        return groupCallGroup(info, screenL10n(groups));
      };
      sources.member = [groups, chats, contacts](const QString& chatId, const QString& userId) {
        const auto* info = groups && groups->state(chatId).hasValue() ? &*groups->state(chatId).value : nullptr;
        return groupCallMember(info, userId, resolvePeerIdentity(userId, chats.data(), contacts.data()),
                               screenL10n(groups));
      };
      // The banner joins through the chat entry: not while a one-to-one call runs.
      sources.joinHeard = [svc = QPointer<GroupCallServices>(&services)](
                              const GroupCallHeard& heard, bool video, std::function<void(const QString&)> say) {
        // Once the services are gone the press does nothing and `say` is not called.
        if (svc) svc->joinHeard(heard, video, std::move(say));
      };
      auto view = std::make_unique<GroupCallControllerView>(&services.controller(), std::move(sources));
      view->model().setRouter(&s.read(routerProvider));
      // Names change without the controller knowing: the group's information and who people are.
      auto* raw = view.get();
      // The view is the connection's context, so the connection ends with it and the plain pointer
      // in the lambda is not used afterwards. Changes of other chats are passed over.
      QObject::connect(groups, &GroupInfoNotifier::changed, raw, [raw](const QString& chatId) {
        if (chatId == raw->model().chatId()) raw->refresh();
      });
      // These signals are not matched to a person here, so a change rebuilds the snapshot whenever
      // a call is present, and costs nothing otherwise.
      auto shown = [raw] {
        if (raw->model().present()) raw->refresh();
      };
      QObject::connect(chats, &ChatListNotifier::changed, raw, shown);
      QObject::connect(contacts, &ContactsNotifier::changed, raw, shown);
      QObject::connect(&services, &GroupCallServices::controllerChanged, raw,
                       [raw, svc = &services] { raw->setController(&svc->controller()); });
      return view;
    }};

}  // namespace orlind::app::calls
