/*
 * Drives the screens for making a group, adding members, joining by an invite link and sharing
 * one. A controller takes GroupServices from its constructor or looks them up when QML completes
 * it, and those with something to load or follow then start once. Setters and replies change
 * private fields first and signal afterwards, so QML reads a finished state. Requests go out with
 * a reply bound to the controller; success mostly moves the router on, while failure leaves a
 * message key or a state that the screen shows.
 */
#include "features/groups/group_screens.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

#include "shell/deployment_config.h"
#include "shell/invite_link.h"
#include "shell/settings.h"
#include "shell/state/scope_of.h"
#include "data/groups/group_providers.h"
#include "data/messaging/chat_state.h"
#include "data/router.h"
#include "data/account/account_notifier.h"
#include "data/messaging/messaging_clock.h"
#include "features/chat_list/new_chat_controller.h"
#include "features/groups/group_photo.h"
#include "features/groups/groups_v2_providers.h"
#include "features/profile/group_photo_picker.h"

namespace orlind::app {
namespace {

// Missing bytes and empty bytes both give an empty string, so QML has one value to test for "no
// photo".
QString dataUrl(const std::optional<QByteArray>& bytes) {
  if (!bytes || bytes->isEmpty()) return {};
  return "data:image/jpeg;base64," + QString::fromLatin1(bytes->toBase64());
}

}  // namespace

GroupServices* GroupServices::of(QObject* object) {
  return holderOf(object, groupServicesProvider);
}

const Provider<GroupServices> groupServicesProvider{
    "groupServicesProvider", [](ProviderScope& s) {
      return std::make_unique<GroupServices>(
          GroupChatPorts{.chats = s.read(chatListProvider),
                         .drafts = s.read(draftsProvider),
                         .router = s.read(routerProvider),
                         .settings = s.read(settingsProvider),
                         .clock = s.read(messagingClockProvider).shared(),
                         .scope = &s},
          s.read(groupsPortProvider), s.read(peoplePortProvider), s.read(chatListPortProvider),
          s.read(meetingsPortProvider), s.read(groupInfoProvider), s.read(groupsV2Provider),
          s.read(groupsV2OfferedProvider));
    }};

// ---- member picking ---------------------------------------------------------------

MemberPickerController::MemberPickerController(QObject* parent) : QObject(parent) {
  _watch.look();
}

MemberPickerController::MemberPickerController(GroupServices& services, const QVariantMap& args, QObject* parent)
    : QObject(parent), _s(&services), _args(args) {
  _watch.look();
  // Built in C++ (tests): the subclass is complete only after this returns.
  QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

void MemberPickerController::componentComplete() {
  // Services handed to the constructor win; only a controller made by QML looks them up.
  if (!_s) _s = GroupServices::of(this);
  start();
}

// Runs once, whether componentComplete() or the queued call comes first. Without services it
// returns before setting _started, so a later call can still start the screen.
void MemberPickerController::start() {
  if (_started || !_s) return;
  _started = true;
  connect(&_s->chat.settings, &SettingsNotifier::simpleModeChanged, this, [this] { update(); });
  connect(&_s->chat.chats, &ChatListNotifier::changed, this, [this] { update(); });
  loadContacts();
  started();
  // QML read the properties before the services were known.
  update();
}

// The page host hands the route's values over once the screen is made.
void MemberPickerController::setArgs(const QVariantMap& args) {
  // The values may come before or after start(). The rebuild works in both cases, because view()
  // and excluded() accept missing services and then offer nobody.
  if (args == _args) return;
  _args = args;
  emit argsChanged();
  update();
}

// Changes the query alone; the members chosen so far stay in _selected while the person searches.
void MemberPickerController::setQuery(const QString& q) {
  if (q == _query) return;
  _query = q;
  update();
}

bool MemberPickerController::simple() const { return _s && _s->chat.settings.simpleMode(); }

PickerView MemberPickerController::view() const {
  // The two branches differ in type, so the conditional yields a temporary copy, which the const
  // reference keeps alive until the method ends. It is empty while the chat list has no value, and
  // null is passed on then.
  const auto& chats = _s ? _s->chat.chats.state().value : std::nullopt;
  const std::vector<Contact> offered = pickableContacts(_contacts, chats ? &*chats : nullptr, true);
  return pickerView(offered, _selected, excluded(), _query);
}

// Builds the view anew and moves its chips and rows into the models, so v must not be read for
// them afterwards. The models are filled before the signals go out: a QML handler that reacts to a
// signal then finds the matching rows.
void MemberPickerController::update() {
  PickerView v = view();
  _chips.setRows(std::move(v.chips));
  _rows.setRows(std::move(v.rows));
  _watch.signalChanges();
}

void MemberPickerController::loadContacts() {
  if (!_s) return;
  _s->people->listContacts(guarded<std::vector<Contact>>(this, [this](auto r) {
    if (!r) return;  // a failed list offers nobody
    _contacts = std::move(*r);
    update();
  }));
}

void MemberPickerController::toggle(const QString& userId) {
  if (userId.isEmpty()) return;
  _selected = toggledChoice(_selected, userId);
  update();
}

// An unchanged value signals nothing, so a caller that also changed another field has to call
// update() itself.
void MemberPickerController::setBusy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  update();
}

void MemberPickerController::go(const QString& location) {
  if (_s) _s->chat.router.go(location);
}

// ---- new group --------------------------------------------------------------------

void NewGroupController::started() {
  connect(&_s->offered, &GroupsV2OfferedNotifier::changed, this, [this] { update(); });
  // The system back on the details step returns to the members instead of leaving.
  _backHandler = _s->chat.router.addBackHandler([p = QPointer<NewGroupController>(this)] {
    // False hands the system back on to the router. On the details step it is always taken, even
    // while busy, when back() does nothing and the screen stays.
    if (!p || !p->_details) return false;
    p->back();
    return true;
  });
}

// The handler's id is empty when started() never ran, and then there is nothing to remove.
NewGroupController::~NewGroupController() {
  if (_backHandler && _s) _s->chat.router.removeBackHandler(*_backHandler);
}

bool NewGroupController::offered() const { return _s && _s->offered.offered(); }

void NewGroupController::setKind(const QString& kind) {
  // Any text other than "channel" chooses a chat group.
  const bool channel = kind == "channel";
  if (channel == _channel) return;
  _channel = channel;
  update();
}

void NewGroupController::setName(const QString& name) {
  // left() counts UTF-16 units, so a character outside the basic plane, such as most emoji, uses
  // two of the kNameMax units.
  const QString cut = name.left(kNameMax);
  if (cut == _name) return;
  _name = cut;
  update();
}

QString NewGroupController::photoUrl() const { return dataUrl(_photo); }

void NewGroupController::next() {
  if (!canNext() || _details) return;
  _details = true;
  update();
}

// Goes one step at a time: from the details to the members, and from there to the new chat page.
// It is blocked while busy, so a running create() keeps the screen it reports to.
void NewGroupController::back() {
  if (_busy) return;
  if (_details) {
    _details = false;
    update();
    return;
  }
  go("/chats/new");
}

void NewGroupController::pickPhoto(const QUrl& file) {
  if (_busy) return;
  // toLocalFile() is empty for a URL that is not a local file, so such a URL is passed on as its
  // full text. A failed read keeps the photo chosen before.
  auto photo = groupPhotoFromFile(file.isLocalFile() ? file.toLocalFile() : file.toString());
  if (!photo) {
    _error = "photoFailed";
  } else {
    _photo = std::move(*photo);
  }
  update();
}

void NewGroupController::choosePhoto() {
  GroupPhotoPicker* picker = GroupPhotoPicker::of(this);
  if (_busy || !picker) return;
  // The reply has layers: an error, no value when nothing was chosen, or a choice that removes the
  // photo or brings new bytes. No choice leaves everything as it was, and removePhoto() signals by
  // itself, so both return before the update() below.
  picker->pick(this, _photo.has_value(), [this](PhotoResult<std::optional<GroupPhotoChoice>> r) {
    if (!r) {
      _error = "photoFailed";
    } else if (!*r) {
      return;
    } else if ((*r)->remove) {
      return removePhoto();
    } else if ((*r)->photo) {
      _photo = std::move((*r)->photo);
    }
    update();
  });
}

void NewGroupController::removePhoto() {
  if (_busy || !_photo) return;
  _photo.reset();
  update();
}

void NewGroupController::create() {
  // The trimmed name is checked and sent: "  Team " creates "Team", and a name of spaces alone
  // sends nothing.
  const QString name = _name.trimmed();
  if (!_s || _busy || name.isEmpty()) return;
  setBusy(true);
  _error.clear();
  // setBusy() has signalled already, but the error was cleared after it, so the change needs a
  // signal of its own.
  update();
  auto done = guarded<QString>(this, [this](MessagingResult<QString> r) {
    if (r) {
      _s->chat.chats.refresh();
      go(chatRoute(*r));
    } else {
      _error = "groupCreateFailed";
    }
    setBusy(false);
    update();
  });
  // Chat groups are always made through the repository, also where groups v2 are offered.
  if (_channel && offered()) {
    _s->groupsV2.client().create(_photo, _selected, GroupMode::Channel, name, std::move(done));
  } else {
    _s->groups->createGroup(name, _selected, _photo, std::move(done));
  }
}

// ---- adding members -----------------------------------------------------------------

void AddMembersController::started() {
  connect(&_s->infos, &GroupInfoNotifier::changed, this, [this](const QString& chatId) {
    // The signal comes for every chat's info, and only this chat's changes the excluded members.
    // The parameter hides the method of the same name, hence this->.
    if (chatId == this->chatId()) update();
  });
  _s->infos.state(chatId());
}

// Until the info is loaded nobody is excluded; the changed signal followed in started() then
// rebuilds the list without the current members.
QStringList AddMembersController::excluded() const {
  QStringList ids;
  if (!_s) return ids;
  const auto& state = _s->infos.state(chatId());
  if (state.state == AsyncValue<GroupInfo>::State::Data && state.value) {
    for (const GroupMember& m : state.value->members) ids << m.id;
  }
  return ids;
}

void AddMembersController::add() {
  if (!canAdd()) return;
  setBusy(true);
  // Kept for the reply, so that it discards and opens the chat that was asked about even if the
  // route's values change meanwhile.
  const QString id = chatId();
  _s->groups->addGroupMembers(id, _selected, guardedDone(this, [this, id](Done r) {
    if (r) {
      // The info held so far lacks the new members, so it is dropped before the info page opens.
      _s->infos.discard(id);
      go(chatRoute(id) + "/info");
    } else {
      emit failed("groupActionFailed");
    }
    setBusy(false);
  }));
}

void AddMembersController::back() { go(chatRoute(chatId()) + "/info"); }

// ---- join screen --------------------------------------------------------------------

JoinGroupController::JoinGroupController(QObject* parent) : QObject(parent) {
  _watch.look();
}

JoinGroupController::JoinGroupController(GroupServices& services, const QVariantMap& args, QObject* parent)
    : QObject(parent), _s(&services) {
  _watch.look();
  // Not yet started, setArgs() only parses the link here; componentComplete() then sends the
  // single preview request.
  setArgs(args);
  componentComplete();
}

void JoinGroupController::componentComplete() {
  if (!_s) _s = GroupServices::of(this);
  if (_started || !_s) return;
  _started = true;
  connect(&_s->chat.settings, &SettingsNotifier::simpleModeChanged, this,
          [this] { _watch.signalChanges(); });
  load();
}

// The page host hands the route's values over once the screen is made; each
// link gets a screen of its own, so a link is read once.
void JoinGroupController::setArgs(const QVariantMap& args) {
  if (args == _args) return;
  _args = args;
  // Text that is no invite link leaves _link empty: state() then says "invalid" and load() asks
  // nothing.
  _link = parseInviteLink(args.value("link").toString());
  _preview.reset();
  _loading = false;
  _watch.signalChanges();
  if (_started) load();
}

// The order matters: a bad link comes before loading, and loading before the result. "notFound"
// stands for any failed preview request, whatever its error was.
QString JoinGroupController::state() const {
  if (!_link) return "invalid";
  if (_loading) return "loading";
  return _preview ? "preview" : "notFound";
}

QString JoinGroupController::photo() const { return _preview ? dataUrl(_preview->avatar) : QString(); }

bool JoinGroupController::simple() const { return _s && _s->chat.settings.simpleMode(); }

void JoinGroupController::load() {
  if (!_s || !_link) return;
  _error.clear();
  _loading = true;
  _preview.reset();
  // Numbers the requests so that only the newest reply counts. If request 1 is still open when a
  // retry sends request 2, reply 1 finds 1 against 2 and is dropped, and reply 2 fills the screen.
  const quint64 asked = ++_asked;
  _watch.signalChanges();
  _s->groups->previewInvite(
      *_link, guarded<GroupInvitePreview>(this, [this, asked](MessagingResult<GroupInvitePreview> r) {
        if (asked != _asked) return;  // a later retry answers for the screen
        _loading = false;
        if (r) _preview = std::move(*r);
        _watch.signalChanges();
      }));
}

void JoinGroupController::join() {
  // load() drops the preview before it asks, so nobody can join during a reload or after a failed
  // one.
  if (!_s || !_link || _busy || !_preview) return;
  _busy = true;
  _error.clear();
  _watch.signalChanges();
  _s->groups->joinByInvite(
      *_link, guarded<QString>(this, [this](MessagingResult<QString> r) {
        if (r) {
          _s->chat.chats.refresh();
          go(chatRoute(*r));
        } else {
          _error = "groupActionFailed";
        }
        _busy = false;
        _watch.signalChanges();
      }));
}

void JoinGroupController::go(const QString& location) {
  if (_s) _s->chat.router.go(location);
}

// ---- join-by-link field ---------------------------------------------------------------

JoinByLinkController::JoinByLinkController(QObject* parent) : QObject(parent) {
  _watch.look();
}

JoinByLinkController::JoinByLinkController(GroupServices& services, QObject* parent)
    : QObject(parent), _s(&services) {
  _watch.look();
}

// Nothing is loaded here. Without services open() still checks the text but cannot move the
// router.
void JoinByLinkController::componentComplete() {
  if (!_s) _s = GroupServices::of(this);
}

void JoinByLinkController::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  // The error belonged to the text before the edit.
  _error.clear();
  _watch.signalChanges();
}

QString JoinByLinkController::hint() const {
  return QString("https://") + deployment::kWebDomain + "/j/\u2026";
}

void JoinByLinkController::open() {
  const auto link = parseInviteLink(_text);
  if (!link) {
    _error = "groupLinkInvalid";
    _watch.signalChanges();
    return;
  }
  // The location is built from the parsed link, not from the typed text.
  if (_s) _s->chat.router.go(joinLocation(*link));
}

void JoinByLinkController::paste() {
  // Only a QGuiApplication has a clipboard; under a plain QCoreApplication the cast gives null and
  // pasting does nothing.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app) pasteText(app->clipboard()->text());
}

// A blank clipboard leaves the field alone. A pasted link opens at once, while other text just
// stays in the field without an error, because open() is not called for it.
void JoinByLinkController::pasteText(const QString& clipboard) {
  const QString text = clipboard.trimmed();
  if (text.isEmpty()) return;
  // Set directly, since setText() returns early on equal text and would leave an old error showing
  // when the same text is pasted again.
  _text = text;
  _error.clear();
  _watch.signalChanges();
  if (parseInviteLink(text)) open();
}

// ---- invite-link sheet ------------------------------------------------------------------

namespace {
void toClipboard(const QString& text) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(text);
}
}  // namespace

InviteLinkController::InviteLinkController(QObject* parent) : QObject(parent) {
  _watch.look();
}

InviteLinkController::InviteLinkController(GroupServices& services, const QString& chatId, QObject* parent)
    : QObject(parent), _s(&services), _chatId(chatId) {
  _watch.look();
  componentComplete();
}

void InviteLinkController::componentComplete() {
  if (!_s) _s = GroupServices::of(this);
  if (_started || !_s) return;
  _started = true;
  // An id set before completion is asked for here, and one set later by setChatId(), so each new
  // id leads to one request.
  if (!_chatId.isEmpty()) ask(false);
}

void InviteLinkController::setChatId(const QString& chatId) {
  if (chatId == _chatId) return;
  _chatId = chatId;
  _watch.signalChanges();
  // Asked once per opening of the sheet, however often it is drawn again.
  if (_started && !_chatId.isEmpty()) ask(false);
}

QString InviteLinkController::state() const {
  if (_loading) return "loading";
  // An empty link counts as failed. copy() relies on "link" meaning that _link holds a value,
  // because it dereferences it.
  return _link && !_link->isEmpty() ? "link" : "failed";
}

// The callers make sure that the services and the chat id are there. The old link is dropped
// first, so it cannot be copied or shared while a new one is on its way.
void InviteLinkController::ask(bool reset) {
  _loading = true;
  _link.reset();
  const quint64 asked = ++_asked;
  _watch.signalChanges();
  _s->groups->groupInviteLink(
      _chatId, reset, guarded<QString>(this, [this, asked](MessagingResult<QString> r) {
        // If the sheet moves from chat A (request 1) to chat B (request 2), a late reply 1 is
        // dropped and A's link never shows under B.
        if (asked != _asked) return;
        _loading = false;
        if (r) _link = *r;
        _watch.signalChanges();
      }));
}

void InviteLinkController::copy() {
  if (state() != "link") return;
  toClipboard(*_link);
  _notice = "groupLinkCopied";
  _watch.signalChanges();
}

// Copies the caller's whole text rather than the bare link, and sets no notice; what follows is up
// to the receiver of the signal.
void InviteLinkController::share(const QString& text) {
  if (state() != "link") return;
  toClipboard(text);
  emit shared(text);
}

void InviteLinkController::toggleQr() {
  _showQr = !_showQr;
  _watch.signalChanges();
}

void InviteLinkController::reset() {
  if (!_s || _chatId.isEmpty()) return;
  // The notice spoke of the link that is now being replaced.
  _notice.clear();
  ask(true);
}

}  // namespace orlind::app
