/*
 * Connects the group info page, the chat header and the consent prompt to the group services. Each
 * controller gets its services from its constructor or, in QML, from the scope once the component
 * is complete. The info and header controllers then subscribe to the shared notifiers, ask for the
 * group's data and recompute their output when a signal names their chat. Changes to a group go
 * through GroupInfoController::run(), which allows one at a time and discards the cached info
 * after the reply, so the page shows what the service holds instead of a local guess.
 */
#include "features/groups/group_pages.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>

#include "shell/phone_format.h"
#include "shell/settings.h"
#include "shell/state/scope_of.h"
#include "data/groups/group_providers.h"
#include "data/messaging/chat_state.h"
#include "data/router.h"
#include "shell/simulation_clock.h"
#include "features/chats/group_chat_port.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/chats/group_event_text.h"
#include "features/groups/group_info.h"
#include "features/groups/group_photo.h"
#include "features/groups/group_screens.h"
#include "features/groups/groups_v2_providers.h"
#include "features/groups/mentions.h"
#include "features/groups/thread_feeds.h"
#include "features/profile/group_photo_picker.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

QString dataUrl(const std::optional<QByteArray>& bytes) {
  // Missing and empty bytes both give an empty string, never a data URL without content.
  if (!bytes || bytes->isEmpty()) return {};
  return "data:image/jpeg;base64," + QString::fromLatin1(bytes->toBase64());
}

// The catalogue of the screen's scope; English for a controller outside every
// scope (one made in C++ before its screen).
const L10n& l10nOf(const QObject* object) {
  if (const L10nScope* scope = L10nScope::find(object)) return static_cast<const L10n&>(*scope->catalogue());
  // Built on first use and kept until the process ends, so the returned reference does not dangle.
  static const auto english = lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
  return *english;
}

bool rightToLeft() { return QGuiApplication::layoutDirection() == Qt::RightToLeft; }

QString roleKey(GroupRole role) {
  switch (role) {
    case GroupRole::Owner:
      return "groupRoleOwner";
    case GroupRole::Admin:
      return "groupRoleAdmin";
    case GroupRole::Member:
      return {};
  }
  return {};
}

// The info of a group chat as the holder has it, without starting a load.
const GroupInfo* loadedInfo(GroupInfoNotifier& infos, const QString& chatId) {
  // Asked before state(), because state() on an unwatched chat would begin a load.
  if (!infos.watched(chatId)) return nullptr;
  const auto& state = infos.state(chatId);
  return state.value ? &*state.value : nullptr;
}

// The conversation's way to the groups: the page services' holders, and the post
// counters once the thread feeds are up.
class GroupChatLink final : public GroupChatPort {
 public:
  GroupChatLink(GroupPageServices& page, ProviderScope& scope) : GroupChatPort(&page), _page(page), _scope(scope) {}
  const std::optional<GroupV2Info>& v2Info(const QString& chatId) override { return _page.v2.info(chatId); }
  GroupsV2& groupsV2() override { return _page.groups.groupsV2.client(); }
  std::optional<QString> myPostReaction(const QString& chatId, const QString& postId) override {
    ThreadServices* threads = madeHolder(&_scope, threadServicesProvider);
    if (!threads) return std::nullopt;
    const auto& counters = threads->counters.value(chatId, postId);
    return counters ? counters->mine : std::nullopt;
  }

 private:
  GroupPageServices& _page;
  ProviderScope& _scope;
};

}  // namespace

GroupPageServices* GroupPageServices::of(QObject* object) {
  return holderOf(object, groupPageServicesProvider);
}

// The chat id comes as a function and is evaluated at each signal, so a receiver that switches
// chats need not connect again. The receiver is also the connections' context: they end when it is
// destroyed.
void GroupPageServices::followGroup(QObject* receiver, std::function<QString()> chatId,
                                    std::function<void()> changed) {
  auto mine = [chatId = std::move(chatId), changed = std::move(changed)](const QString& id) {
    if (id == chatId()) changed();
  };
  QObject::connect(&groups.infos, &GroupInfoNotifier::changed, receiver, mine);
  QObject::connect(&v2, &GroupV2InfoNotifier::changed, receiver, mine);
}

const Provider<GroupPageServices> groupPageServicesProvider{
    "groupPageServicesProvider", [](ProviderScope& s) {
      auto services = std::make_unique<GroupPageServices>(s.read(groupServicesProvider), s.read(groupV2InfoProvider),
                                                          s.read(groupV2MembersProvider), s.read(myUserIdProvider));
      // A child of the services: it leaves the scope with them.
      s.lend(groupChatPortProvider, static_cast<GroupChatPort&>(*new GroupChatLink(*services, s)));
      return services;
    }};

// ---- group info page ----------------------------------------------------------------

GroupInfoController::GroupInfoController(QObject* parent) : QObject(parent) {
  _watch.look();
}

// For use from C++: starts at once, without waiting for componentComplete(). If that is called
// later, the guard in start() makes it do nothing more.
GroupInfoController::GroupInfoController(GroupPageServices& services, const QString& chatId, QObject* parent)
    : QObject(parent), _s(&services) {
  _args.insert("chatId", chatId);
  _watch.look();
  start();
}

void GroupInfoController::componentComplete() {
  // Services handed to the constructor are kept; the scope is searched only when there are none.
  if (!_s) _s = GroupPageServices::of(this);
  start();
}

void GroupInfoController::setArgs(const QVariantMap& args) {
  if (args == _args) return;
  _args = args;
  // Called for its side effect: it begins loading the new chat's info, which update() alone would
  // not do because info() reads watched chats only. Before start() this is skipped, as start()
  // loads whatever id is current by then.
  if (_s && _started) _s->groups.infos.state(chatId());
  update();
}

void GroupInfoController::start() {
  // Connecting twice would run update() twice for each signal, so later calls return here. Without
  // services nothing is marked as started, and a later call can still succeed.
  if (_started || !_s) return;
  _started = true;
  GroupServices& g = _s->groups;
  connect(&g.chat.settings, &SettingsNotifier::simpleModeChanged, this,
          &GroupInfoController::update);
  connect(&g.chat.chats, &ChatListNotifier::changed, this, &GroupInfoController::update);
  connect(&g.offered, &GroupsV2OfferedNotifier::changed, this, &GroupInfoController::update);
  connect(&_s->myId, &MyUserIdNotifier::changed, this, &GroupInfoController::update);
  connect(&g.infos, &GroupInfoNotifier::changed, this, [this](const QString& id) {
    if (id != chatId()) return;
    // A discarded value loads again, outside the notifier's own signal; the
    // call is the notifier's, so it is dropped with it.
    if (!_s->groups.infos.watched(id)) {
      GroupInfoNotifier* infos = &_s->groups.infos;
      QMetaObject::invokeMethod(
          infos, [infos, id] { infos->state(id); }, Qt::QueuedConnection);
    }
    update();
  });
  // Both notifiers report changes for every chat. The id is read when the signal arrives, so the
  // filter stays right after setArgs().
  auto mine = [this](const QString& id) {
    if (id == chatId()) update();
  };
  connect(&_s->v2, &GroupV2InfoNotifier::changed, this, mine);
  connect(&_s->v2Members, &GroupV2MembersNotifier::changed, this, mine);
  const QString id = chatId();
  // The loads are requested after the connections are made, so a change reported during the
  // request is not missed.
  g.infos.state(id);
  _s->v2.info(id);
  update();
}

const GroupInfo* GroupInfoController::info() const { return _s ? loadedInfo(_s->groups.infos, chatId()) : nullptr; }

const std::optional<GroupV2Info>& GroupInfoController::v2() const {
  // The function returns a reference, so the "no services" case needs an empty value that outlives
  // the call.
  static const std::optional<GroupV2Info> none;
  return _s ? _s->v2.info(chatId()) : none;
}

std::optional<QString> GroupInfoController::me() const { return _s ? _s->myId.value() : std::nullopt; }

QString GroupInfoController::state() const {
  // An unwatched chat reads as loading, and the check keeps this getter from starting a load
  // itself.
  if (!_s || !_s->groups.infos.watched(chatId())) return "loading";
  const auto& s = _s->groups.infos.state(chatId());
  // A held value wins over the error state: "failed" is reported only when there is nothing to
  // show.
  if (s.value) return "loaded";
  return s.state == AsyncValue<GroupInfo>::State::Error ? "failed" : "loading";
}

bool GroupInfoController::simple() const { return _s && _s->groups.chat.settings.simpleMode(); }

GroupInfoPageView GroupInfoController::view() const {
  const GroupInfo* g = info();
  // Until the info is loaded the page gets a default view, with its flags off and its counts zero.
  if (!g) return {};
  const auto& v2info = v2();
  std::optional<QStringList> channelMembers;
  // The separate member list is read for a channel's admin alone. Until it has loaded,
  // channelMembers stays empty and groupInfoView() lists every member of the info.
  if (v2info && v2info->switches.mode == GroupMode::Channel && v2info->amAdmin) {
    const auto& listed = _s->v2Members.state(chatId());
    if (listed.value) channelMembers = *listed.value;
  }
  const GroupInfoView v = groupInfoView(l10nOf(this), *g, v2info, me(), simple(), _s->groups.offered.offered(),
                                        channelMembers);
  const ChatSummary* summary = _s->groups.chat.chats.find(chatId());
  GroupInfoPageView out;
  // Copies the shared flags and counts into the base part of the page's view; the page's own
  // fields are filled in below.
  static_cast<GroupInfoView&>(out) = v;
  out.members.clear();  // the page lists them through `members`
  out.name = g->name;
  out.photo = dataUrl(g->avatar);
  out.hasPhoto = g->avatar.has_value() && !g->avatar->isEmpty();
  out.description = g->description.value_or(QString()).trimmed();
  out.rawDescription = g->description.value_or(QString());
  out.onlyAdminsCanEdit = g->onlyAdminsCanEdit;
  out.timerS = g->expiresInS;
  // A chat that is not in the chat list has no summary and reads as not blocking screenshots.
  out.blockScreenshots = summary && summary->blockScreenshots;
  return out;
}

// Rebuilds the member rows from scratch and then announces changes. It is the common end of the
// subscriptions made in start() and of each action, so it has to cope with any part still missing:
// without info the rows are simply emptied.
void GroupInfoController::update() {
  std::vector<GroupMemberLine> rows;
  if (const GroupInfo* g = info()) {
    std::optional<QStringList> channelMembers;
    const auto& v2info = v2();
    if (v2info && v2info->switches.mode == GroupMode::Channel && v2info->amAdmin) {
      const auto& listed = _s->v2Members.state(chatId());
      if (listed.value) channelMembers = *listed.value;
    }
    const L10n& l10n = l10nOf(this);
    // The false stands for "offered", which affects showUpgrade alone; only the members of this
    // view are used here, so the real value is not needed.
    const GroupInfoView v = groupInfoView(l10n, *g, v2info, me(), simple(), false, channelMembers);
    const bool rtl = rightToLeft();
    for (const GroupMember& m : v.members) {
      const QString name = m.name ? m.name->trimmed() : QString();
      // The number goes below the title only when the title is a name. For a member without a name
      // the title is already the number, and a subtitle would show it twice.
      const bool subtitled = !m.isMe && !name.isEmpty() && m.phone && !m.phone->isEmpty();
      rows.push_back({.id = m.id,
                      .title = bidiPhone(rtl, groupMemberName(l10n, m)),
                      .subtitle = subtitled ? bidiPhone(rtl, formatPhone(*m.phone)) : QString(),
                      .roleKey = roleKey(m.role),
                      .photo = dataUrl(m.avatar),
                      .isMe = m.isMe});
    }
  }
  // The rows are replaced before the signal, so QML that reacts to a change finds the new list in
  // place.
  _members.setRows(std::move(rows));
  _watch.signalChanges();
}

// Searches the loaded info, not the shown rows, so the role found here is the one before v2 roles
// are applied. The pointer leads into the held info: use it at once, and do not keep it across a
// discard or into a reply.
const GroupMember* GroupInfoController::member(const QString& userId) const {
  const GroupInfo* g = info();
  if (!g || userId.isEmpty()) return nullptr;
  for (const GroupMember& m : g->members) {
    if (m.id == userId) return &m;
  }
  return nullptr;
}

QString GroupInfoController::memberName(const QString& userId) const {
  const GroupMember* m = member(userId);
  return m ? groupMemberName(l10nOf(this), *m) : QString();
}

// Runs one change to the group at a time. While a reply is pending, further requests are dropped,
// not queued. The action is called before run() returns; its reply may come later.
void GroupInfoController::run(std::function<void(DoneReply)> action, std::function<void()> after) {
  if (!_s || _busy) return;
  _busy = true;
  update();
  const QString id = chatId();
  GroupServices* s = &_s->groups;
  // The reply can come after the page has closed. The services are therefore captured on their
  // own, and the controller through a QPointer that turns null when it is destroyed.
  action([self = QPointer<GroupInfoController>(this), s, id, after = std::move(after)](Done r) {
    // Done on success and failure alike, and before the test for a closed page: the cached info
    // and the chat list are shared with other screens and must not stay outdated.
    s->infos.discard(id);
    s->chat.chats.refresh();
    if (!self) return;
    // Cleared before the follow-up and the failure signal, so a handler of either can start
    // another action without being refused.
    self->_busy = false;
    if (r) {
      if (after) after();
    } else {
      emit self->failed("groupActionFailed");
    }
    self->update();
  });
}

void GroupInfoController::retry() {
  // Only discards: the handler connected in start() sees the change and queues the new load.
  if (_s) _s->groups.infos.discard(chatId());
}

void GroupInfoController::back() {
  if (_s) _s->groups.chat.router.go(chatRoute(chatId()));
}

void GroupInfoController::openAddMembers() {
  if (_s && !_busy) _s->groups.chat.router.go(chatRoute(chatId()) + "/info/add");
}

void GroupInfoController::saveEdit(const QString& name, const QString& description) {
  const GroupInfo* g = info();
  // info() is null without services, so passing this check also proves that _s is set. The other
  // actions rely on the same test. A blank name is refused here, while a blank description is let
  // through.
  if (!g || name.trimmed().isEmpty()) return;
  const GroupEdit edit = groupEdit(*g, name, description);
  GroupUpdate u;
  u.name = edit.name;
  // Clearing the text sends an empty string, whereas an unset field means no change: with "Hi"
  // stored, an input of two spaces gives a set, empty description.
  u.description = edit.description;
  // The lambda may hold this reference because run() calls the action at once and the port belongs
  // to the services, not to this function.
  SessionPort<GroupsPort>& groups = _s->groups.groups;
  run([&groups, id = chatId(), u](DoneReply done) { groups->updateGroup(id, u, std::move(done)); });
}

void GroupInfoController::setOnlyAdmins(bool value) {
  if (!info()) return;
  GroupUpdate u;
  u.onlyAdminsCanEdit = value;
  SessionPort<GroupsPort>& groups = _s->groups.groups;
  run([&groups, id = chatId(), u](DoneReply done) { groups->updateGroup(id, u, std::move(done)); });
}

void GroupInfoController::pickPhoto(const QUrl& file) {
  const GroupInfo* g = info();
  // Rights and the busy flag are tested before the file is read, so a refused change costs no
  // image work. setPhoto() tests them again.
  if (!g || _busy || !canEditGroup(*g, me())) return;
  // A file URL has to become a plain path; anything else is passed on as its text.
  auto photo = groupPhotoFromFile(file.isLocalFile() ? file.toLocalFile() : file.toString());
  if (!photo) {
    emit failed("photoFailed");
    return;
  }
  setPhoto(std::move(*photo));
}

void GroupInfoController::choosePhoto() {
  const GroupInfo* g = info();
  GroupPhotoPicker* picker = GroupPhotoPicker::of(this);
  if (!g || _busy || !canEditGroup(*g, me()) || !picker) return;
  const bool hasPhoto = g->avatar.has_value() && !g->avatar->isEmpty();
  picker->pick(this, hasPhoto, [this](PhotoResult<std::optional<GroupPhotoChoice>> r) {
    if (!r) return emit failed("photoFailed");
    // The reply has two layers: the outer one tells failure, the inner one whether a choice was
    // made. No choice ends quietly, without an error.
    if (!*r) return;
    if ((*r)->remove) return removePhoto();
    if ((*r)->photo) setPhoto(std::move(*(*r)->photo));
  });
}

void GroupInfoController::setPhoto(QByteArray jpeg) {
  const GroupInfo* g = info();
  // Repeats the callers' checks because the picker answers later: by then the info may be
  // discarded, another action may be running, or the right to edit may be gone.
  if (!g || _busy || !canEditGroup(*g, me())) return;
  GroupUpdate u;
  u.avatar = std::move(jpeg);
  SessionPort<GroupsPort>& groups = _s->groups.groups;
  run([&groups, id = chatId(), u](DoneReply done) { groups->updateGroup(id, u, std::move(done)); });
}

void GroupInfoController::removePhoto() {
  const GroupInfo* g = info();
  if (!g || _busy || !canEditGroup(*g, me())) return;
  GroupUpdate u;
  u.removeAvatar = true;
  SessionPort<GroupsPort>& groups = _s->groups.groups;
  run([&groups, id = chatId(), u](DoneReply done) { groups->updateGroup(id, u, std::move(done)); });
}

void GroupInfoController::leave() {
  const GroupInfo* g = info();
  // Leaving and deleting exclude each other: this needs a group not yet left, while deleteGroup()
  // needs one that was.
  if (!g || g->left) return;
  SessionPort<GroupsPort>& groups = _s->groups.groups;
  run([&groups, id = chatId()](DoneReply done) { groups->leaveGroup(id, std::move(done)); });
}

void GroupInfoController::deleteGroup() {
  const GroupInfo* g = info();
  if (!g || !g->left) return;
  SessionPort<ChatListPort>& chats = _s->groups.chatList;
  GroupChatPorts* chat = &_s->groups.chat;
  const QString id = chatId();
  run([&chats, id](DoneReply done) { chats->deleteChat(id, std::move(done)); },
      [chat, id] {
        chat->drafts.set(id, QString());
        chat->router.go("/chats");
      });
}

QVariantMap GroupInfoController::memberActions(const QString& userId) const {
  const GroupInfo* g = info();
  const GroupMember* m = member(userId);
  if (!g || !m) return {};
  const auto& v2info = v2();
  // The v2 role is applied first, as it is for the list, so the offered actions agree with the
  // role shown in the member's row.
  const GroupMember shown = v2info ? withV2Role(*m, *v2info) : *m;
  // The full name is needed: inside the class, the method of the same name hides the free
  // function.
  const MemberActions a = orlind::app::memberActions(*g, shown, v2info, me());
  return {{"name", groupMemberName(l10nOf(this), *m)},
          {"message", true},
          {"setAdmin", a.setAdmin},
          {"makeAdmin", a.makeAdmin},
          {"remove", a.remove}};
}

void GroupInfoController::messageMember(const QString& userId) {
  const GroupMember* m = member(userId);
  if (!m || !_s) return;
  QList<std::pair<QString, QString>> query;
  if (m->phone && !m->phone->isEmpty()) query.append({"phone", *m->phone});
  if (m->name && !m->name->isEmpty()) query.append({"name", *m->name});
  _s->groups.chat.router.go(chatRoute(m->id, query));
}

// Tells QML what to ask before setAdmin(). An unknown member gives an empty map, a group without
// v2 info gives confirm false, a full admin list gives limit, and otherwise the map holds the
// question, its button text and whether it is a dangerous step.
QVariantMap GroupInfoController::adminStep(const QString& userId, bool make) const {
  const GroupMember* m = member(userId);
  const auto& v2info = v2();
  if (!m) return {};
  if (!v2info) return {{"confirm", false}};
  const L10n& l10n = l10nOf(this);
  // Tested before `make`, so the own member gets the step-down question whichever way the row
  // points.
  if (m->isMe || (me() && m->id == *me())) {
    return {{"confirm", true}, {"text", l10n.gv2StepDownConfirm()}, {"action", l10n.gv2StepDownAction()},
            {"danger", true}};
  }
  const QString name = groupMemberName(l10n, *m);
  if (make) {
    // The limit matters only when granting the right; taking it away is possible with a full list.
    if (adminLimitReached(*v2info)) return {{"limit", true}};
    return {{"confirm", true}, {"text", l10n.gv2MakeAdminConfirm(name)}, {"action", l10n.groupMakeAdmin()},
            {"danger", false}};
  }
  return {{"confirm", true}, {"text", l10n.gv2DismissAdminConfirm(name)}, {"action", l10n.groupDismissAdmin()},
          {"danger", true}};
}

void GroupInfoController::setAdmin(const QString& userId, bool make) {
  const GroupMember* m = member(userId);
  if (!m) return;
  const auto& v2info = v2();
  const QString id = chatId();
  // The presence of v2 info picks the service: the v2 client for such a group, the older groups
  // port otherwise. Both replies end in run().
  if (v2info) {
    // The limit holds also when the sheet was answered late.
    if (make && adminLimitReached(*v2info)) {
      emit failed("gv2AdminLimit");
      return;
    }
    GroupsV2& client = _s->groups.groupsV2.client();
    run([&client, id, userId, make](DoneReply done) { client.setAdmin(id, userId, make, std::move(done)); });
  } else {
    SessionPort<GroupsPort>& groups = _s->groups.groups;
    run([&groups, id, userId, make](DoneReply done) { groups->setGroupAdmin(id, userId, make, std::move(done)); });
  }
}

void GroupInfoController::removeMember(const QString& userId) {
  if (!member(userId)) return;
  SessionPort<GroupsPort>& groups = _s->groups.groups;
  run([&groups, id = chatId(), userId](DoneReply done) { groups->removeGroupMember(id, userId, std::move(done)); });
}

// ---- header and left banner ---------------------------------------------------------

GroupHeaderController::GroupHeaderController(QObject* parent) : QObject(parent) {
  _watch.look();
}

GroupHeaderController::GroupHeaderController(GroupPageServices& services, const QString& chatId, QObject* parent)
    : QObject(parent), _s(&services), _chatId(chatId) {
  _watch.look();
  start();
}

void GroupHeaderController::componentComplete() {
  if (!_s) _s = GroupPageServices::of(this);
  start();
}

void GroupHeaderController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  // An empty id has nothing to load, but the signal below is still sent so that bindings let go of
  // the previous chat's values.
  if (_s && _started && !_chatId.isEmpty()) {
    _s->groups.infos.state(_chatId);
    _s->v2.info(_chatId);
  }
  _watch.signalChanges();
}

void GroupHeaderController::start() {
  if (_started || !_s) return;
  _started = true;
  // The id is passed as a lambda because setChatId() can change it after these connections are
  // made.
  _s->followGroup(
      this, [this] { return _chatId; }, [this] { _watch.signalChanges(); });
  const auto follow = [this] { _watch.signalChanges(); };
  connect(&_s->groups.chat.chats, &ChatListNotifier::changed, this, follow);
  connect(&_s->groups.chat.settings, &SettingsNotifier::simpleModeChanged, this, follow);
  // QML may complete the header before it has a chat; setChatId() then requests the data.
  if (!_chatId.isEmpty()) {
    _s->groups.infos.state(_chatId);
    _s->v2.info(_chatId);
  }
  _watch.signalChanges();
}

const GroupInfo* GroupHeaderController::info() const {
  return _s ? loadedInfo(_s->groups.infos, _chatId) : nullptr;
}

const ChatSummary* GroupHeaderController::summary() const {
  return _s ? _s->groups.chat.chats.find(_chatId) : nullptr;
}

// The chat list's summary fills in until the group's info is loaded, and there a custom name goes
// before the regular one.
QString GroupHeaderController::name() const {
  if (const GroupInfo* g = info()) return g->name;
  if (const ChatSummary* c = summary()) return c->customName.value_or(c->name.value_or(QString()));
  return {};
}

QString GroupHeaderController::photo() const {
  // Loaded info without a photo also falls through to the picture in the chat list.
  if (const GroupInfo* g = info(); g && g->avatar) return dataUrl(g->avatar);
  if (const ChatSummary* c = summary()) return dataUrl(c->avatar);
  return {};
}

int GroupHeaderController::count() const {
  if (_s) {
    // The v2 count comes first, then the info, then the chat list; 0 means that none of them knows
    // the chat.
    if (const auto& v2 = _s->v2.info(_chatId)) return v2->memberCount;
  }
  // An info that lists no members (yet) still knows how many there are.
  if (const GroupInfo* g = info())
    return g->members.empty() ? g->memberCount : int(g->members.size());
  if (const ChatSummary* c = summary()) return c->memberCount;
  return 0;
}

bool GroupHeaderController::left() const {
  const GroupInfo* g = info();
  return g && g->left;
}

bool GroupHeaderController::channel() const {
  if (!_s) return false;
  const auto& v2 = _s->v2.info(_chatId);
  return v2 && v2->switches.mode == GroupMode::Channel;
}

bool GroupHeaderController::pendingConsent() const {
  if (!_s || !isGroupChatId(_chatId)) return false;
  const auto& v2 = _s->v2.info(_chatId);
  return v2 && v2->pendingConsent;
}

bool GroupHeaderController::readOnly() const {
  if (!_s || !isGroupChatId(_chatId)) return false;
  const auto& v2 = _s->v2.info(_chatId);
  // Two cases block writing: a channel's subscriber, and a person who has not yet agreed to be in
  // the group. While the v2 info is missing, the chat does not count as read-only.
  return v2 && ((v2->switches.mode == GroupMode::Channel && !v2->amAdmin) || v2->pendingConsent);
}

bool GroupHeaderController::simple() const { return _s && _s->groups.chat.settings.simpleMode(); }

void GroupHeaderController::openInfo() {
  if (_s && isGroupChatId(_chatId)) _s->groups.chat.router.go(groupInfoLocation(_chatId));
}

QString GroupHeaderController::movedTo() const {
  const GroupInfo* g = info();
  return g && g->movedTo ? *g->movedTo : QString();
}

void GroupHeaderController::openMoved() {
  // movedTo() is empty both when the group has not moved and when its info is not loaded, so
  // neither case navigates.
  if (const QString to = movedTo(); _s && !to.isEmpty()) _s->groups.chat.router.go(chatRoute(to));
}

// ---- consent ------------------------------------------------------------------------

ConsentController::ConsentController(QObject* parent) : QObject(parent) {}

ConsentController::ConsentController(GroupPageServices& services, const QString& chatId, QObject* parent)
    : QObject(parent), _s(&services), _chatId(chatId) {}

void ConsentController::componentComplete() {
  if (!_s) _s = GroupPageServices::of(this);
}

void ConsentController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  emit chatIdChanged();
}

void ConsentController::answer(bool stay) {
  // A second tap while the first answer is on its way is ignored, so one prompt does not send two
  // answers.
  if (!_s || _busy || _chatId.isEmpty()) return;
  _busy = true;
  emit busyChanged();
  _s->groups.groupsV2.client().consent(_chatId, stay, guardedDone(this, [this](Done r) {
                                         // Cleared before failed() is emitted, so a handler that
                                         // answers again at once is not turned away.
                                         _busy = false;
                                         if (!r) emit failed("gv2ChangeFailed");
                                         emit busyChanged();
                                       }));
}

}  // namespace orlind::app
