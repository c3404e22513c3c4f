/*
 * Shows the contacts that pass a typed filter, and reads the same filter as a phone number to
 * write to. load fills _contacts, and showLines rebuilds the visible rows from _contacts and
 * _filter, so it has to run after either changes. The typed number is not stored but worked out
 * from the filter and the own phone at each call. Opening a chat or another screen goes through
 * the router.
 */
#include "features/chat_list/contacts_controller.h"

#include <QRegularExpression>
#include <QUrl>
#include <utility>

#include "shell/phone_format.h"
#include "data/account/account_notifier.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chat_list/new_chat_controller.h"

namespace orlind::app {

bool contactMatches(const Contact& contact, const QString& filter) {
  if (filter.isEmpty()) return true;
  if (contact.name.value_or(QString()).toLower().contains(filter.toLower())) return true;
  const QString digits = phoneDigits(filter);
  // A filter such as "ann" has no digits, and every string contains the empty one, so without the
  // first test it would match every contact.
  return !digits.isEmpty() && phoneDigits(contact.phone).contains(digits);
}

std::optional<QString> typedPhone(const QString& filter, const QString& ownPhone) {
  static const QRegularExpression numberChars(R"(^[0-9+\s\-().]*$)");
  // "123-456" has six digits and is too short; "123-4567" passes on to the conversion.
  if (phoneDigits(filter).size() <= 6 || !numberChars.match(filter).hasMatch()) return std::nullopt;
  const auto region =
      countryOfPhone(ownPhone.isEmpty() ? std::nullopt : std::optional<QString>(ownPhone));
  const auto number = toE164(filter, region);
  if (!number || *number == ownPhone) return std::nullopt;
  return number;
}

ContactsController::ContactsController(QObject* parent) : QObject(parent) {}

ContactsController::ContactsController(Ports ports, QObject* parent) : QObject(parent), _s(ports) {
  componentComplete();
}

ContactsController::~ContactsController() = default;

void ContactsController::componentComplete() {
  wireOnce(_s, this, contactsPorts);
  // _started keeps a repeated call from loading the list a second time.
  if (_started || !_s) return;
  _started = true;
  load();
}

void ContactsController::setFilter(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed == _filter) return;
  // Taken before _filter changes, because typed() is derived from it and the old value could not
  // be had afterwards.
  const QString typedBefore = typed();
  _filter = trimmed;
  showLines();
  emit filterChanged();
  if (typed() != typedBefore) emit typedPhoneChanged();
}

QString ContactsController::ownPhone() const {
  if (!_s || !_s->account.account()) return {};
  return _s->account.account()->phone;
}

QString ContactsController::typed() const { return typedPhone(_filter, ownPhone()).value_or(QString()); }

void ContactsController::load() {
  if (!_s) return;
  // The signal goes out just when loading begins; a further load during a running one still asks
  // for the list but stays silent.
  if (!std::exchange(_loading, true)) emit loadingChanged();
  _s->people->listContacts(guarded<std::vector<Contact>>(this, [this](auto r) {
    const bool wasLoading = std::exchange(_loading, false);
    // A failed list shows as an empty one.
    _contacts = r ? std::move(*r) : std::vector<Contact>{};
    showLines();
    if (wasLoading) emit loadingChanged();
  }));
}

void ContactsController::showLines() {
  std::vector<ContactLine> lines;
  for (const Contact& c : _contacts) {
    if (contactMatches(c, _filter)) lines.push_back(contactLine(c));
  }
  _lines.setRows(std::move(lines));
}

void ContactsController::openContact(const QString& userId) {
  if (!_s) return;
  for (const Contact& c : _contacts) {
    if (c.userId != userId) continue;
    _s->router.go(contactRoute(c));
    return;
  }
}

void ContactsController::writeToTyped() {
  const QString number = typed();
  if (!_s) return;
  _s->router.go(number.isEmpty()
                    ? QString("/chats/new")
                    : "/chats/new?phone=" + QString::fromUtf8(QUrl::toPercentEncoding(number)));
}

void ContactsController::go(const QString& location) {
  if (_s) _s->router.go(location);
}

}  // namespace orlind::app
