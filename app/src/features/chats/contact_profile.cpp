/*
 * Gathers what a contact's page shows from the chat list, the stored profile, the trust state and
 * the settings, and carries out the page's actions. The getters look up the current entry or
 * profile when asked, so they follow whatever these hold. Each source's change signal leads to
 * update, which rebuilds the action rows and has the watch signal the properties. Until
 * componentComplete has wired _s there is no entry or profile, and the getters answer without
 * them. Answers to requests can arrive after the page is gone, so their callbacks check a QPointer
 * first.
 */
#include "features/chats/contact_profile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>

#include "shell/phone_format.h"
#include "shell/settings.h"
#include "shell/state/scope_of.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "data/profiles/profile_providers.h"
#include "data/profiles/profile_repository.h"
#include "data/router.h"
#include "features/chat_list/chat_list_model.h"
#include "features/chats/chat_screens_wiring.h"
#include "features/chat_list/new_bot_sheet.h"
#include "features/chats/peer_trust_gate.h"
#include "features/profile/peer_photo.h"
#include "features/profile/profile_photo_values.h"
#include "features/safety/peer_trust.h"
#include "features/safety/safety_screens.h"
#include "features/safety/safety_texts.h"
#include "l10n_catalogue.h"

namespace orlind::app {

QString contactProfileLocation(const QString& chatId) {
  return "/chats/" + chatId + "/profile";
}

// The offline flag rules out only the online text: a bot with a valid time then still gets the
// last seen text. The plain offline text is for a missing or invalid time.
QString botStatusText(const L10n& l10n, const std::optional<QDateTime>& seen, const QDateTime& now,
                      bool offline) {
  if (!offline && botOnline(seen, now)) return l10n.botOnline();
  if (!seen || !seen->isValid()) return l10n.botOffline();
  return l10n.botLastSeen(shortTime(*seen, now, QLocale()));
}

// A request is used up by the chat it names; asking for another chat leaves it waiting.
bool ChatSearchRequest::take(const QString& chatId) {
  if (!_value || *_value != chatId) return false;
  _value.reset();
  return true;
}

const Provider<ChatSearchRequest> chatSearchRequestProvider{
    "chatSearchRequestProvider",
    [](ProviderScope&) { return std::make_unique<ChatSearchRequest>(); }};

ContactProfileController::ContactProfileController(QObject* parent) : QObject(parent) {
  _watch.look();
}

ContactProfileController::~ContactProfileController() = default;

void ContactProfileController::componentComplete() {
  wireOnce(_s, this, contactProfilePorts);
  if (!_s) return;
  connect(&_s->chats, &ChatListNotifier::changed, this, &ContactProfileController::update);
  connect(&_s->settings, &SettingsNotifier::changed, this, &ContactProfileController::update);
  // The profile and trust values are made only when all three ports are there, so other methods
  // must test _profile and _trust for null.
  if (_s->profiles && _s->trust && _s->profileStore) {
    _profile = new UserProfileValue(*_s->profiles, chatId(), this);
    connect(_profile, &UserProfileValue::profileChanged, this, &ContactProfileController::update);
    _trust = new PeerTrustValue(*_s->trust, chatId(), this);
    connect(_trust, &PeerTrustValue::changed, this, &ContactProfileController::update);
    // A fresh profile when the service has one; the stored one stays otherwise.
    QPointer<UserProfileValue> profile(_profile);
    _s->profileStore->repository().refresh(chatId(), [profile](ProfileResult<ProfileDone> r) {
      // The value is a child of this controller; if the page closes before the answer, the pointer
      // reads null and nothing is reloaded.
      if (r && profile) profile->reload();
    });
  }
  update();
}

void ContactProfileController::setArgs(const QVariantMap& args) {
  if (args == _args) return;
  _args = args;
  // The new id has to reach both values before update, or the rows would be built from the former
  // contact's profile.
  if (_profile) _profile->setUserId(chatId());
  if (_trust) _trust->setChatId(chatId());
  update();
}

// Looked up by each getter anew, so no pointer into the list is held while the list changes.
const ChatSummary* ContactProfileController::entry() const {
  return _s ? _s->chats.find(chatId()) : nullptr;
}

QString ContactProfileController::name() const {
  const ChatSummary* e = entry();
  std::optional<QString> title = e ? e->name : std::nullopt;
  // A title of spaces only counts as missing. The list's name comes first, then the profile's, and
  // peerDisplayName gets the phone as well to settle what is shown.
  if ((!title || title->trimmed().isEmpty()) && _profile && !_profile->displayName().isEmpty()) {
    title = _profile->displayName();
  }
  return peerDisplayName(safetyL10nOf(this), title,
                         phone().isEmpty() ? std::nullopt : std::optional(phone()));
}

QString ContactProfileController::phone() const {
  const ChatSummary* e = entry();
  // An empty number in the list counts as none, so the profile's can still be used.
  if (e && e->phone && !e->phone->isEmpty()) return *e->phone;
  return _profile ? _profile->phone() : QString();
}

QString ContactProfileController::phoneShown() const {
  return phone().isEmpty() ? QString()
                           : bidiPhone(QGuiApplication::layoutDirection() == Qt::RightToLeft,
                                       formatPhone(phone()));
}

bool ContactProfileController::bot() const {
  const ChatSummary* e = entry();
  // Either source is enough, so a bot is recognised even when the chat list has no entry for it.
  return (e && e->bot) || (_profile && _profile->bot());
}

bool ContactProfileController::muted() const {
  const ChatSummary* e = entry();
  return e && e->muted;
}

bool ContactProfileController::hasOwnName() const {
  const ChatSummary* e = entry();
  return e && e->customName && !e->customName->isEmpty();
}

QString ContactProfileController::renameCurrent() const {
  // hasOwnName has just shown that the entry and its customName exist, which is what makes both
  // dereferences valid.
  return hasOwnName() ? *entry()->customName : name();
}

int ContactProfileController::timer() const {
  const ChatSummary* e = entry();
  // A negative value reads as 0: -5 gives 0, 60 stays 60.
  return e ? std::max(0, e->timerS) : 0;
}

bool ContactProfileController::blockScreenshots() const {
  const ChatSummary* e = entry();
  return e && e->blockScreenshots;
}

bool ContactProfileController::simple() const {
  return _s && _s->settings.simpleMode();
}

void ContactProfileController::update() {
  const L10n& l10n = safetyL10nOf(this);
  std::vector<ContactAction> actions;
  // A bot cannot be called, so it gets two rows where a person gets four.
  if (!bot()) {
    actions.push_back({"contact-call", l10n.callButton(), "chats/phone"});
    actions.push_back({"contact-video-call", l10n.callVideoButton(), "chats/videocam"});
  }
  // The text names what a tap will do, while the icon shows the present state.
  actions.push_back({"contact-mute", muted() ? l10n.unmute() : l10n.mute(),
                     muted() ? "safety/bell_off" : "safety/bell"});
  actions.push_back({"contact-search", l10n.contactSearch(), "chats/search"});
  // Set before the signal, so that whoever reacts to it finds the new rows.
  _actions.setRows(std::move(actions));
  _watch.signalChanges();
}

bool ContactProfileController::hasInfo() const {
  const PeerPhotoOptions offer = photoOffer();
  // For a person the first test already decides; the others matter only for a bot, which needs
  // something to show.
  return !bot() || !phone().isEmpty() || !about().isEmpty() || offer.set || offer.remove;
}

std::optional<QByteArray> ContactProfileController::shownAvatar() const {
  const ChatSummary* e = entry();
  if (e && e->avatar && !e->avatar->isEmpty()) return e->avatar;
  // The list holds the picture as bytes and the profile as a data URL, so this one is decoded to
  // give both the same form.
  const QByteArray own = _profile ? dataUrlBytes(QUrl(_profile->avatar())) : QByteArray();
  return own.isEmpty() ? std::nullopt : std::optional(own);
}

QString ContactProfileController::avatar() const {
  return jpegDataUrl(shownAvatar());
}

RecordListModel* ContactProfileController::photos() const {
  return _profile ? _profile->photos() : nullptr;
}

bool ContactProfileController::online() const {
  const ChatSummary* e = entry();
  // The time comes from the ports' clock, the same one botLine uses, so the two agree.
  return bot() && e && _s && _s->clock && botOnline(e->botOnlineAt, _s->clock->now());
}

QString ContactProfileController::about() const {
  return _profile ? _profile->about().trimmed() : QString();
}

QString ContactProfileController::botLine() const {
  if (!bot() || !_s || !_s->clock) return {};
  const L10n& l10n = safetyL10nOf(this);
  const ChatSummary* e = entry();
  return l10n.botBadge() + QStringLiteral(" · ") +
         botStatusText(l10n, e ? e->botOnlineAt : std::nullopt, _s->clock->now());
}

PeerPhotoOptions ContactProfileController::photoOffer() const {
  const ChatSummary* e = entry();
  const bool entryOwn = e && e->customAvatar;
  const bool profileHas = _profile && _profile->hasMyAvatar();
  const bool profileShown = _profile && _profile->myAvatar();
  // A custom photo known to either the list or the profile counts, so the offer also holds while
  // only one of them has it.
  return peerPhotoOptions(profileHas || entryOwn, shownAvatar(), entryOwn || profileShown);
}

bool ContactProfileController::canSetPhoto() const {
  return photoOffer().set;
}

bool ContactProfileController::canRemovePhoto() const {
  return photoOffer().remove;
}

QString ContactProfileController::safetyState() const {
  const QString state = _trust ? _trust->state() : QString();
  // An absent or empty state reads as unverified, so the page always has a state to show.
  return state.isEmpty() ? QStringLiteral("unverified") : state;
}

// Both setPhoto and removePhoto end here. Only a stored change reloads the profile; an empty key
// means there is nothing to tell.
void ContactProfileController::photoDone(bool stored, const QString& snackKey) {
  if (stored && _profile) _profile->reload();
  if (!snackKey.isEmpty()) emit snack(snackKey);
}

void ContactProfileController::setPhoto() {
  // The service is asked for only when a photo action starts. Both the callback and its answer may
  // be empty, and then nothing happens.
  PeerPhotos* photos = _s && _s->photos ? _s->photos() : nullptr;
  if (!photos) return;
  QPointer<ContactProfileController> self(this);
  photos->pickFor(this, chatId(), [self](PeerPhotoOutcome r) {
    if (self) self->photoDone(r.stored, r.snack);
  });
}

void ContactProfileController::removePhoto() {
  PeerPhotos* photos = _s && _s->photos ? _s->photos() : nullptr;
  if (!photos) return;
  QPointer<ContactProfileController> self(this);
  photos->removeFor(this, chatId(), [self](PeerPhotoOutcome r) {
    if (self) self->photoDone(r.stored, r.snack);
  });
}

void ContactProfileController::back() {
  if (_s) _s->router.go("/chats/" + chatId());
}

void ContactProfileController::copyPhone() {
  if (phone().isEmpty()) return;
  // The number as stored, not its shown form.
  QGuiApplication::clipboard()->setText(phone());
  emit snack(QStringLiteral("contactPhoneCopied"));
}

void ContactProfileController::setName(std::optional<QString> name) {
  if (!_s) return;
  QPointer<ContactProfileController> self(this);
  // The list and the page are guarded apart: an answer that comes after the page has closed still
  // refreshes the list, and only the message is dropped. The refresh runs after a failure too.
  QPointer<ChatListNotifier> chats(&_s->chats);
  _s->profile->setPeerName(chatId(), std::move(name), [self, chats](Done r) {
    if (!chats) return;
    chats->refresh();
    if (!r && self) emit self->snack(QStringLiteral("errServer"));
  });
}

void ContactProfileController::resetName() {
  setName(std::nullopt);
}

void ContactProfileController::rename(const QString& name) {
  if (bot()) return;
  const QString clean = name.trimmed();
  // "  Ann " is sent as "Ann"; a name of spaces only is sent as none, just as resetName does.
  setName(clean.isEmpty() ? std::nullopt : std::optional(clean));
}

void ContactProfileController::toggleMute() {
  if (!_s) return;
  QPointer<ContactProfileController> self(this);
  QPointer<ChatListNotifier> chats(&_s->chats);
  // The new flag is the opposite of the list's present one. Nothing is changed here in advance:
  // muted() gives the old value until the list carries the new one.
  _s->chatList->setChatFlags(chatId(), std::nullopt, !muted(), std::nullopt, [self, chats](Done r) {
    if (!chats) return;
    chats->refresh();
    if (!r && self) emit self->snack(QStringLiteral("errServer"));
  });
}

void ContactProfileController::search() {
  if (!_s) return;
  // Left before back() navigates, so that it is already waiting under this chat's id when the chat
  // opens.
  if (auto* request = holderOf(this, chatSearchRequestProvider)) {
    request->set(chatId());
  }
  back();
}

PeerTrustGate& ContactProfileController::trustGate() {
  // Made at the first call and then kept, so that answerTrust reaches the same gate that asked.
  if (_gate) return *_gate;
  PeerTrustGate::Env env;
  env.scope = _s ? _s->scope : nullptr;
  env.router = _s ? &_s->router : nullptr;
  env.chatId = chatId();
  env.guarded = _s.has_value();
  // Passed as a function, so the gate gets the name as it is when it asks, even after a rename.
  env.name = [this] { return name(); };
  _gate = new PeerTrustGate(std::move(env), this);
  connect(_gate, &PeerTrustGate::asked, this, &ContactProfileController::trustAsked);
  return *_gate;
}

void ContactProfileController::call(bool video) {
  if (bot() || !_s) return;
  QPointer<ContactProfileController> self(this);
  // The call goes no further than this signal, and only after the gate agrees. The gate may first
  // ask through trustAsked, with the reply coming back by answerTrust.
  trustGate().okToSend(
      [self, video](bool ok) {
        if (ok && self) emit self->callConfirmed(video);
      },
      true);
}

void ContactProfileController::answerTrust(const QString& choice) {
  // Without a gate no question was asked, so there is nothing to answer.
  if (_gate) _gate->answer(choice);
}

void ContactProfileController::openSafetyNumber() {
  if (_s) _s->router.go(safetyNumberLocation(chatId()));
}

}  // namespace orlind::app
