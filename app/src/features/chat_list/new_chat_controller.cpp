/*
 * Turns a typed phone number or username into the route of a one-to-one chat: the text is filtered
 * on entry, normalized on opening, looked up through the people port, and a match goes to the
 * router. Both lookups share one busy flag, so neither starts while the other waits. The loaded
 * contacts are kept whole and cut into rows again when a load finishes or the simple mode changes.
 * The ports come from the constructor or on component completion, and start() does its work once
 * they are there, a single time.
 */
#include "features/chat_list/new_chat_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include "shell/phone_format.h"
#include "shell/settings.h"
#include "data/account/account_notifier.h"
#include "data/account/src_code.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "features/chat_list/chat_list_wiring.h"

namespace orlind::app {

namespace {

// Order is kept and refused characters simply vanish: "+49 x30" through phoneChar becomes "+49
// 30".
QString keep(const QString& text, bool (*allowed)(QChar)) {
  QString out;
  for (const QChar c : text) {
    if (allowed(c)) out += c;
  }
  return out;
}

bool phoneChar(QChar c) {
  return (c >= '0' && c <= '9') || c == '+' || c.isSpace() || c == '-' || c == '(' || c == ')' ||
         c == '.';
}

bool handleChar(QChar c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '@';
}

}  // namespace

QString chatRoute(const QString& userId, const QList<std::pair<QString, QString>>& query) {
  QString route = "/chats/" + QString::fromUtf8(QUrl::toPercentEncoding(userId));
  // The first pair gets "?" and later ones "&", so phone "+49" and name "A B" give
  // "?phone=%2B49&name=A%20B". Keys go in unencoded and must be plain names.
  QChar sep = '?';
  for (const auto& [key, value] : query) {
    route += sep + key + "=" + QString::fromUtf8(QUrl::toPercentEncoding(value));
    sep = '&';
  }
  return route;
}

QString contactRoute(const Contact& contact) {
  QList<std::pair<QString, QString>> query;
  if (!contact.phone.isEmpty()) query.append({"phone", contact.phone});
  if (contact.name && !contact.name->isEmpty()) query.append({"name", *contact.name});
  return chatRoute(contact.userId, query);
}

std::vector<Contact> pickableContacts(const std::vector<Contact>& contacts,
                                      const std::vector<QString>& chatIds, int limit) {
  std::vector<Contact> out;
  for (const Contact& c : contacts) {
    // The limit counts accepted contacts, not the ones skipped, and a limit of zero or less gives
    // an empty list.
    if (int(out.size()) >= limit) break;
    const bool hasChat = std::find(chatIds.begin(), chatIds.end(), c.userId) != chatIds.end();
    if (!c.phone.isEmpty() || hasChat) out.push_back(c);
  }
  return out;
}

ContactLine contactLine(const Contact& contact) {
  // A missing name and a name of blanks both end up as "".
  return {contact.userId, contact.name.value_or(QString()).trimmed(), contact.phone};
}

std::vector<RecordRole<ContactLine>> contactLineRoles() {
  return {{"userId", &ContactLine::userId},
          {"name", &ContactLine::name},
          {"phone", &ContactLine::phone}};
}

// Without ports the object stays idle until componentComplete() wires them.
NewChatController::NewChatController(QObject* parent) : QObject(parent) {
  _watch.look();
}

NewChatController::NewChatController(Ports ports, const QVariantMap& args, QObject* parent)
    : QObject(parent), _s(ports) {
  _watch.look();
  // The arguments go in before start(), which reads the phone from them and after which setArgs()
  // ignores its input.
  setArgs(args);
  start();
}

NewChatController::~NewChatController() = default;

void NewChatController::componentComplete() {
  wireOnce(_s, this, newChatPorts);
  start();
}

void NewChatController::setArgs(const QVariantMap& args) {
  // A late assignment is ignored, so it cannot overwrite a number the person has begun to edit.
  if (_started) return;
  _args = args;
  const QString phone = args.value("phone").toString();
  if (!phone.isEmpty()) _phone = phone;
  emit argsChanged();
  _watch.signalChanges();
}

void NewChatController::start() {
  if (_started || !_s) return;
  // Set before the work below, so a second call cannot connect or load twice.
  _started = true;
  connect(&_s->settings, &SettingsNotifier::simpleModeChanged, this,
          &NewChatController::showContacts);
  loadContacts();
  // A number handed over by the route is looked up once the screen is shown.
  if (!_args.value("phone").toString().isEmpty()) {
    // The zero delay runs from the event loop, after the constructor or componentComplete() has
    // returned. With this object as context, the call is dropped if the object is gone by then.
    QTimer::singleShot(0, this, [this] { openPhone(); });
  }
}

// Empty when there are no ports or no account; openPhone() then passes no number to
// countryOfPhone().
QString NewChatController::ownPhone() const {
  if (!_s || !_s->account.account()) return {};
  return _s->account.account()->phone;
}

QString NewChatController::ownPhoneShown() const {
  const QString own = ownPhone();
  return own.isEmpty() ? QString() : formatPhone(own);
}

QString NewChatController::inviteLink() const { return withSrc(); }

void NewChatController::setPhoneText(const QString& text) {
  const QString kept = keep(text, phoneChar);
  // Text that is unchanged after filtering leaves the errors standing; only a real edit clears
  // them.
  if (kept == _phone) {
    if (kept != text) emit phoneTextChanged();  // the field drops what was refused
    return;
  }
  _phone = kept;
  _phoneError.clear();
  _notOnService.clear();
  _watch.signalChanges();
}

void NewChatController::setHandleText(const QString& text) {
  const QString kept = keep(text, handleChar);
  // "ann" with a typed "!" still gives "ann", so the signal is sent by hand to make the field read
  // the stored text again.
  if (kept == _handle) {
    if (kept != text) emit handleTextChanged();
    return;
  }
  _handle = kept;
  _handleError.clear();
  _handleErrorArg.clear();
  _watch.signalChanges();
}

void NewChatController::openPhone() {
  if (!_s || _busy) return;
  const QString own = ownPhone();
  const auto number = toE164(_phone, countryOfPhone(own.isEmpty() ? std::nullopt
                                                                  : std::optional<QString>(own)));
  // Both results of the previous lookup go before any return below, so an error and a
  // not-on-service number never stand together.
  _phoneError.clear();
  _notOnService.clear();
  if (!number) {
    _phoneError = "newChatInvalid";
    _watch.signalChanges();
    return;
  }
  // Compared after normalizing, so the spacing typed does not matter. This relies on the account
  // holding its number in the same E.164 form.
  if (*number == own) {
    _phoneError = "newChatSelf";
    _watch.signalChanges();
    return;
  }
  _busy = true;
  _watch.signalChanges();
  // The field can be edited while the lookup runs, so the reply works with the number that was
  // asked, not with _phone.
  const QString looked = *number;
  _s->people->lookupContacts(
      {looked}, guarded<std::vector<ContactMatch>>(this, [this, looked](auto r) {
        // Cleared before the branches, so that each outcome lets the next lookup start.
        _busy = false;
        if (!r) {
          _phoneError = "newChatLookupFailed";
          _watch.signalChanges();
          return;
        }
        // An equal number wins over position, and the first entry is taken only when none is
        // equal. The pointer leads into the reply and is valid only inside this callback.
        const ContactMatch* match = nullptr;
        for (const ContactMatch& m : *r) {
          if (m.phone == looked) {
            match = &m;
            break;
          }
        }
        if (!match && !r->empty()) match = &r->front();
        if (!match) {
          _notOnService = looked;
          _watch.signalChanges();
          return;
        }
        const QString route = chatRoute(match->userId, {{"phone", looked}});
        _watch.signalChanges();
        // Navigation comes last, so nothing here touches the object after a route change that
        // might remove the screen.
        _s->router.go(route);
      }));
}

void NewChatController::openHandle() {
  if (!_s || _busy) return;
  // Blanks at the ends, one leading "@" and upper case are removed: "@Ann_1" is asked as "ann_1".
  QString handle = _handle.trimmed();
  if (handle.startsWith('@')) handle.remove(0, 1);
  handle = handle.toLower();
  _handleError.clear();
  _handleErrorArg.clear();
  // A lone "@" ends here too: old errors are cleared, but no new one is set and nothing is asked.
  if (handle.isEmpty()) {
    _watch.signalChanges();
    return;
  }
  _busy = true;
  _watch.signalChanges();
  _s->people->lookupHandle(
      handle, guarded<std::optional<HandleMatch>>(this, [this, handle](auto r) {
        _busy = false;
        // The outer result says whether the call worked, the inner optional whether somebody has
        // the handle, so the two cases get different errors.
        if (!r) {
          _handleError = "newChatLookupFailed";
        } else if (!*r) {
          _handleError = "handleNotFound";
          _handleErrorArg = "@" + handle;
        } else {
          const QString route = chatRoute((*r)->userId, {{"name", "@" + (*r)->handle}});
          _watch.signalChanges();
          _s->router.go(route);
          return;
        }
        _watch.signalChanges();
      }));
}

void NewChatController::openContact(const QString& userId) {
  if (!_s) return;
  // Searches the whole loaded list rather than the shown rows; an id that is not in it goes
  // nowhere.
  for (const Contact& c : _contacts) {
    if (c.userId != userId) continue;
    _s->router.go(contactRoute(c));
    return;
  }
}

void NewChatController::go(const QString& location) {
  if (_s) _s->router.go(location);
}

void NewChatController::shareInvite(const QString& text) {
  // The clipboard needs a GUI application, so the cast guards against a plain core one. The signal
  // below is sent either way.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    app->clipboard()->setText(text);
  }
  emit inviteShared(text);
}

void NewChatController::loadContacts() {
  if (!_s) return;
  _s->people->listContacts(guarded<std::vector<Contact>>(this, [this](auto r) {
    if (!r) return;  // a failed list shows no contacts
    // Kept uncut, so that a change of simple mode can show more or fewer rows without loading
    // again.
    _contacts = std::move(*r);
    showContacts();
  }));
}

void NewChatController::showContacts() {
  std::vector<QString> chatIds;
  const QString me = _s ? _s->account.userId() : QString();
  if (_s && _s->chats.state().value) {
    for (const ChatSummary& c : *_s->chats.state().value) {
      // pickableContacts() expects one-to-one chats, so ids starting with "g:" are left out, and
      // so is the person's own id.
      if (!c.id.startsWith("g:") && c.id != me) chatIds.push_back(c.id);
    }
  }
  const int limit = _s && _s->settings.simpleMode() ? kSimpleContacts : kContacts;
  std::vector<ContactLine> lines;
  for (const Contact& c : pickableContacts(_contacts, chatIds, limit))
    lines.push_back(contactLine(c));
  _contactLines.setRows(std::move(lines));
}

}  // namespace orlind::app
