/*
 * Derives what the contact page shows from the chat list and the settings at the moment QML reads
 * it, so no copied state has to be kept in step. One changed() signal, raised by the list, the
 * settings or new arguments, makes QML read the values again. Without services or a matching chat,
 * entry() is null and the getters fall back to defaults. Renaming and muting write through the
 * repository and then refresh the list, which brings the result back to the page.
 */
#include "features/profile/contact_profile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <mutex>

#include "core/router.h"
#include "core/settings.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_providers.h"
#include "features/chats/chat_services.h"
#include "features/chats/phone_format.h"
#include "features/safety/safety_screens.h"
#include "features/safety/safety_texts.h"
#include "l10n_catalogue.h"

namespace orlind::app {

// Chat "42" gives "/chats/42/profile". back() and openSafetyNumber() spell out paths with the same
// prefix, so the three must change together.
QString contactProfileLocation(const QString& chatId) {
  return "/chats/" + chatId + "/profile";
}

// The id is compared before the value is cleared, so a request for chat "a" survives a take("b")
// and is still there for "a".
bool ChatSearchRequest::take(const QString& chatId) {
  if (!_value || *_value != chatId) return false;
  _value.reset();
  return true;
}

const Provider<ChatSearchRequest> chatSearchRequestProvider{
    "chatSearchRequestProvider",
    [](ProviderScope&) { return std::make_unique<ChatSearchRequest>(); }};

// May be called repeatedly; the once flag keeps the QML type from being registered twice.
void registerProfileScreenTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qmlRegisterType<ContactProfileController>("Orlind.Profile", 1, 0, "ContactProfileController");
  });
}

ContactProfileController::ContactProfileController(QObject* parent) : QObject(parent) {}

// The services are looked up here because QML has attached no context yet while the constructor
// runs. The closing signal makes bindings that were read without services evaluate again.
void ContactProfileController::componentComplete() {
  _s = ChatServices::of(this);
  if (!_s) return;
  connect(&_s->chats, &ChatListNotifier::changed, this, &ContactProfileController::changed);
  connect(&_s->settings, &SettingsNotifier::changed, this, &ContactProfileController::changed);
  emit changed();
}

// Equal arguments raise no signal, which spares every binding on the page a needless evaluation.
void ContactProfileController::setArgs(const QVariantMap& args) {
  if (args == _args) return;
  _args = args;
  emit changed();
}

// Looked up afresh on each call, and callers use the pointer only within one getter, so none of
// them holds an entry across a list refresh.
const ChatSummary* ContactProfileController::entry() const {
  return _s ? _s->chats.find(chatId()) : nullptr;
}

QString ContactProfileController::name() const {
  const ChatSummary* e = entry();
  // An empty number is passed on as none, so that peerDisplayName() can tell a missing number from
  // a real one.
  return peerDisplayName(safetyL10nOf(this), e ? e->name : std::nullopt,
                         phone().isEmpty() ? std::nullopt : std::optional(phone()));
}

QString ContactProfileController::phone() const {
  const ChatSummary* e = entry();
  return e && e->phone ? *e->phone : QString();
}

QString ContactProfileController::phoneShown() const {
  return phone().isEmpty() ? QString()
                           : bidiPhone(QGuiApplication::layoutDirection() == Qt::RightToLeft,
                                       formatPhone(phone()));
}

bool ContactProfileController::bot() const {
  const ChatSummary* e = entry();
  return e && e->bot;
}

bool ContactProfileController::muted() const {
  const ChatSummary* e = entry();
  return e && e->muted;
}

// A stored but empty custom name counts as none. renameCurrent() dereferences the entry and its
// custom name relying on this check.
bool ContactProfileController::hasOwnName() const {
  const ChatSummary* e = entry();
  return e && e->customName && !e->customName->isEmpty();
}

QString ContactProfileController::renameCurrent() const {
  return hasOwnName() ? *entry()->customName : name();
}

// A negative value becomes 0, and so does a chat missing from the list.
int ContactProfileController::timer() const {
  const ChatSummary* e = entry();
  return e ? std::max(0, e->timerS) : 0;
}

bool ContactProfileController::blockScreenshots() const {
  const ChatSummary* e = entry();
  return e && e->blockScreenshots;
}

bool ContactProfileController::simple() const {
  return _s && _s->settings.simpleMode();
}

// The order of insertion is the order on the page. A bot gets two actions, mute and search; anyone
// else gets four, with both calls first. The mute entry keeps its key in either state and changes
// only its text and icon.
QVariantList ContactProfileController::actions() const {
  const L10n& l10n = safetyL10nOf(this);
  QVariantList out;
  if (!bot()) {
    out << QVariantMap{
        {"key", "contact-call"}, {"text", l10n.callButton()}, {"icon", "chats/phone"}};
    out << QVariantMap{{"key", "contact-video-call"},
                       {"text", l10n.callVideoButton()},
                       {"icon", "chats/videocam"}};
  }
  out << QVariantMap{{"key", "contact-mute"},
                     {"text", muted() ? l10n.unmute() : l10n.mute()},
                     {"icon", muted() ? "safety/bell_off" : "safety/bell"}};
  out << QVariantMap{
      {"key", "contact-search"}, {"text", l10n.contactSearch()}, {"icon", "chats/search"}};
  return out;
}

bool ContactProfileController::hasInfo() const {
  // A bot without a number has no row: the peer photo rows are not in this build yet.
  return !bot() || !phone().isEmpty();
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

// The reply can arrive after the page has closed, hence the two guarded pointers: the list is
// refreshed as long as the services live, even after an error, while the error message also needs
// the page. An empty optional stands for removing the name.
void ContactProfileController::setName(std::optional<QString> name) {
  if (!_s) return;
  QPointer<ContactProfileController> self(this);
  QPointer<ChatServices> s(_s);
  _s->repos.repository().setPeerName(chatId(), std::move(name), [self, s](Done r) {
    if (!s) return;
    s->chats.refresh();
    if (!r && self) emit self->snack(QStringLiteral("errServer"));
  });
}

void ContactProfileController::resetName() {
  setName(std::nullopt);
}

void ContactProfileController::rename(const QString& name) {
  if (bot()) return;
  // "  Ann " is stored as "Ann", while a text of blanks trims to nothing and removes the name.
  const QString clean = name.trimmed();
  setName(clean.isEmpty() ? std::nullopt : std::optional(clean));
}

void ContactProfileController::toggleMute() {
  if (!_s) return;
  QPointer<ContactProfileController> self(this);
  QPointer<ChatServices> s(_s);
  // The new state is worked out from the list at the time of the tap. The page does not switch by
  // itself: it follows the entry once the refresh comes through.
  _s->repos.repository().setChatFlags(chatId(), std::nullopt, !muted(), std::nullopt,
                                      [self, s](Done r) {
                                        if (!s) return;
                                        s->chats.refresh();
                                        if (!r && self)
                                          emit self->snack(QStringLiteral("errServer"));
                                      });
}

void ContactProfileController::search() {
  if (!_s) return;
  // Without a QML context or without that property the cast gives null, and the page merely goes
  // back.
  if (auto* request = qobject_cast<ChatSearchRequest*>(
          qmlContext(this)
              ? qmlContext(this)->contextProperty("chatSearchRequestProvider").value<QObject*>()
              : nullptr)) {
    // Set before going back, so that the request is waiting when the conversation screen asks for
    // it.
    request->set(chatId());
  }
  back();
}

void ContactProfileController::call(bool) {
  // Calls from this page go the conversation screen's way, which this build does not have yet.
  if (!bot()) emit snack(QStringLiteral("screenUnavailable"));
}

void ContactProfileController::openSafetyNumber() {
  if (_s) _s->router.go("/chats/" + chatId() + "/profile/safety");
}

}  // namespace orlind::app
