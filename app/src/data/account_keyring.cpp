#include "data/account_keyring.h"

#include "data/messaging/core_repository_context.h"
#include "data/messaging/messaging_providers.h"

namespace orlind::app {

AccountKeyring::AccountKeyring(MessagingRepositoryHolder& holder, QObject* parent)
    : QObject(parent), _holder(holder) {
  connect(&_holder, &MessagingRepositoryHolder::repositoryChanged, this, &AccountKeyring::follow);
  follow();
}

void AccountKeyring::retry() {
  if (_checking || !_holder.messengerOpening()) return;
  _holder.rebuild();
}

void AccountKeyring::follow() {
  const quint64 generation = ++_generation;
  const std::optional<MessengerOpening> opening = _holder.messengerOpening();
  if (!opening) {
    setChecking(false);
    return setMissing(false);
  }
  setChecking(true);
  opening->then(this, [this, generation](const MessengerOpening::Result& r) {
    if (generation != _generation) return;
    setChecking(false);
    setMissing(!r && CoreRepositoryContext::openingError(r.error()).kind ==
                         MessagingError::Kind::NoAccount);
  });
}

void AccountKeyring::setMissing(bool on) {
  if (_missing == on) return;
  _missing = on;
  emit missingChanged();
}

void AccountKeyring::setChecking(bool on) {
  if (_checking == on) return;
  _checking = on;
  emit checkingChanged();
}

const Provider<AccountKeyring> accountKeyringProvider{
    "accountKeyringProvider", [](ProviderScope& s) {
      return std::make_unique<AccountKeyring>(s.read(messagingRepositoryProvider));
    }};

}  // namespace orlind::app
