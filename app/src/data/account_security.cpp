#include "data/account_security.h"

#include <QPointer>
#include <algorithm>
#include <QVariantMap>

#include "data/account/account_notifier.h"
#include "data/account_security_api.h"
#include "data/account/account_state.h"
#include "orlind_bridge_gen/api.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/records/account_notice_info.h"
#include "orlind_bridge_gen/records/account_security_info.h"
#include "orlind_bridge_gen/records/pending_recovery_info.h"

namespace orlind::app {

QString securityNoticeKindName(SecurityNoticeKind kind) {
  switch (kind) {
    case SecurityNoticeKind::registrationAttempt: return QStringLiteral("registrationAttempt");
    case SecurityNoticeKind::pinWrong: return QStringLiteral("pinWrong");
    case SecurityNoticeKind::recoveryRequested: return QStringLiteral("recoveryRequested");
    case SecurityNoticeKind::recoveryCancelled: return QStringLiteral("recoveryCancelled");
    case SecurityNoticeKind::pinChanged: return QStringLiteral("pinChanged");
    case SecurityNoticeKind::newLogin: return QStringLiteral("newLogin");
    case SecurityNoticeKind::loginApproval: return QStringLiteral("loginApproval");
    case SecurityNoticeKind::loginApproved: return QStringLiteral("loginApproved");
    case SecurityNoticeKind::other: break;
  }
  return QStringLiteral("other");
}

AccountSecurity securityFrom(const bridge::AccountSecurityInfo& info) {
  AccountSecurity out;
  out.pinSet = info.pinSet;
  if (info.pinSinceMs >= 1) out.pinSetAtMs = info.pinSinceMs;
  out.recoveries.reserve(size_t(info.recoveries.size()));
  for (const bridge::PendingRecoveryInfo& r : info.recoveries) {
    // Only a sign-in that names its approval can be approved.
    out.recoveries.push_back(
        {r.startedAtMs, r.approval && !r.recoveryId.isEmpty(), r.recoveryId, r.readyAtMs, r.deviceName});
  }
  out.notices.reserve(size_t(info.notices.size()));
  for (const bridge::AccountNoticeInfo& n : info.notices) {
    const auto position = qint32(n.kind);
    const auto kind = position >= 0 && position <= qint32(SecurityNoticeKind::other)
                          ? SecurityNoticeKind(position)
                          : SecurityNoticeKind::other;
    out.notices.push_back({kind, n.atMs, n.deviceName});
  }
  // Newest first, whatever order the service lists them in (the local service
  // keeps them oldest first); notices of the same time keep their order.
  std::stable_sort(out.notices.begin(), out.notices.end(),
                   [](const SecurityNotice& a, const SecurityNotice& b) { return a.atMs > b.atMs; });
  out.recoveryWaitS = info.recoveryDelayS;
  return out;
}

namespace {

// A source that can only load: the loader given by a reader of the state.
class LoaderApi final : public AccountSecurityApi {
 public:
  explicit LoaderApi(AccountSecurityNotifier::Loader loader) : _loader(std::move(loader)) {}
  void load(QObject* context, AccountSecurityReply done) override {
    if (!_loader) {
      done(std::unexpected(AccountSecurityError{QStringLiteral("not available"), false}));
      return;
    }
    _loader(context, [done](std::optional<AccountSecurity> v) {
      if (v) done(std::move(*v));
      else done(std::unexpected(AccountSecurityError{QStringLiteral("load failed"), true}));
    });
  }
  void setPin(const QString&, QObject*, AccountSecurityReply done) override { refuse(done); }
  void removePin(QObject*, AccountSecurityReply done) override { refuse(done); }
  void cancelRecoveries(QObject*, AccountSecurityReply done) override { refuse(done); }
  void approveLogin(const PendingRecovery&, QObject*, AccountSecurityReply done) override { refuse(done); }

 private:
  static void refuse(const AccountSecurityReply& done) {
    done(std::unexpected(AccountSecurityError{QStringLiteral("not available"), false}));
  }
  AccountSecurityNotifier::Loader _loader;
};

}  // namespace

AccountSecurityNotifier::AccountSecurityNotifier(Loader loader, QObject* parent)
    : QObject(parent), _api(loader ? std::make_shared<LoaderApi>(std::move(loader)) : nullptr) {}

AccountSecurityNotifier::AccountSecurityNotifier(std::shared_ptr<AccountSecurityApi> api, QObject* parent)
    : QObject(parent), _api(std::move(api)) {}

void AccountSecurityNotifier::setApi(std::shared_ptr<AccountSecurityApi> api) {
  _api = std::move(api);
  ++_generation;  // what the old source still answers no longer counts
  _loads = 0;
}

void AccountSecurityNotifier::reload() {
  if (!_api) return;
  ++_loads;
  const int generation = _generation;
  QPointer<AccountSecurityNotifier> self(this);
  _api->load(this, [self, generation](AccountSecurityResult r) {
    if (!self || generation != self->_generation) return;
    --self->_loads;
    // A failed reload never hides what is already shown. Loads and changes are
    // not serialised: the last answer to arrive is the value.
    if (r) self->_value = std::move(*r);
    self->_loadFailed = !r.has_value();
    emit self->changed();
  });
}

void AccountSecurityNotifier::clear() {
  ++_generation;
  _loads = 0;
  _loadFailed = false;
  if (!_value) return;
  _value.reset();
  emit changed();
}

void AccountSecurityNotifier::change(
    std::function<void(AccountSecurityApi&, QObject*, AccountSecurityReply)> call, Done done) {
  if (!_api) {
    done(AccountSecurityError{QStringLiteral("not signed in"), false});
    return;
  }
  const int generation = _generation;
  QPointer<AccountSecurityNotifier> self(this);
  call(*_api, this, [self, generation, done](AccountSecurityResult r) {
    if (!self) return;
    if (!r) {
      done(r.error());
      return;
    }
    // Signed out (or a new source) meanwhile: the answer is of an account no longer shown.
    if (generation == self->_generation) {
      self->_value = std::move(*r);
      self->_loadFailed = false;
      emit self->changed();
    }
    done(std::nullopt);
  });
}

void AccountSecurityNotifier::setPin(const QString& pin, Done done) {
  change([pin](AccountSecurityApi& api, QObject* c, AccountSecurityReply d) { api.setPin(pin, c, std::move(d)); },
         std::move(done));
}

void AccountSecurityNotifier::removePin(Done done) {
  change([](AccountSecurityApi& api, QObject* c, AccountSecurityReply d) { api.removePin(c, std::move(d)); },
         std::move(done));
}

void AccountSecurityNotifier::cancelRecoveries(Done done) {
  change([](AccountSecurityApi& api, QObject* c, AccountSecurityReply d) { api.cancelRecoveries(c, std::move(d)); },
         std::move(done));
}

void AccountSecurityNotifier::approveLogin(const PendingRecovery& recovery, Done done) {
  change([recovery](AccountSecurityApi& api, QObject* c,
                    AccountSecurityReply d) { api.approveLogin(recovery, c, std::move(d)); },
         std::move(done));
}

int AccountSecurityNotifier::ticketed(std::function<void(Done)> start) {
  const int ticket = ++_nextTicket;
  QPointer<AccountSecurityNotifier> self(this);
  // Always from the event loop: a source that answers at once (the demo's) must
  // not finish a ticket before its caller holds it.
  start([self, ticket](std::optional<AccountSecurityError> e) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, ticket, e] {
          if (self) emit self->finished(ticket, !e.has_value(), e ? e->message : QString());
        },
        Qt::QueuedConnection);
  });
  return ticket;
}

int AccountSecurityNotifier::startSetPin(const QString& pin) {
  return ticketed([this, pin](Done d) { setPin(pin, std::move(d)); });
}
int AccountSecurityNotifier::startRemovePin() {
  return ticketed([this](Done d) { removePin(std::move(d)); });
}
int AccountSecurityNotifier::startCancelRecoveries() {
  return ticketed([this](Done d) { cancelRecoveries(std::move(d)); });
}
int AccountSecurityNotifier::startApproveLogin(const QString& approvalId) {
  const QByteArray id = QByteArray::fromBase64(approvalId.toLatin1());
  std::optional<PendingRecovery> found;
  if (_value) {
    for (const PendingRecovery& r : _value->recoveries) {
      if (r.approvable && r.key == id) found = r;
    }
  }
  return ticketed([this, found](Done d) {
    if (!found) d(AccountSecurityError{QStringLiteral("not found"), false});
    else approveLogin(*found, std::move(d));
  });
}

QVariantList AccountSecurityNotifier::recoveriesForQml() const {
  QVariantList out;
  if (!_value) return out;
  for (const PendingRecovery& r : _value->recoveries) {
    out.append(QVariantMap{{"requestedAtMs", r.requestedAtMs},
                           {"readyAtMs", r.readyAtMs},
                           {"deviceName", r.deviceName},
                           {"loginApproval", r.approvable},
                           {"approvalId", QString::fromLatin1(r.key.toBase64())}});
  }
  return out;
}

QVariantList AccountSecurityNotifier::noticesForQml() const {
  QVariantList out;
  if (!_value) return out;
  for (const SecurityNotice& n : _value->notices) {
    out.append(QVariantMap{{"kind", securityNoticeKindName(n.kind)}, {"atMs", n.atMs}, {"device", n.device}});
  }
  return out;
}

AccountSecurityApiHolder::AccountSecurityApiHolder(Make make, QObject* parent)
    : QObject(parent), _make(std::move(make)) {
  if (!_make) {
    _make = [](const std::optional<MessengerOpening>& opening) -> std::shared_ptr<AccountSecurityApi> {
      if (opening) return std::make_shared<CoreAccountSecurityApi>(*opening);
      return std::make_shared<FakeAccountSecurityApi>();
    };
  }
}

const Provider<AccountSecurityApiHolder> accountSecurityApiProvider{
    "accountSecurityApiProvider", [](ProviderScope&) { return std::make_unique<AccountSecurityApiHolder>(); }};

// Loaded at sign-in, on every account notice of the messenger and whenever a
// screen asks; forgotten at sign-out.
const Provider<AccountSecurityNotifier> accountSecurityProvider{
    "accountSecurityProvider", [](ProviderScope& s) {
      AccountNotifier& account = s.read(accountProvider);
      MessagingSession& session = s.read(messagingSessionProvider);
      AccountSecurityApiHolder& apis = s.read(accountSecurityApiProvider);
      auto holder = std::make_unique<AccountSecurityNotifier>(apis.apiFor(session.messengerOpening()));
      AccountSecurityNotifier* h = holder.get();
      auto listen = std::make_shared<QMetaObject::Connection>();
      auto follow = [h, &session, listen] {
        QObject::disconnect(*listen);
        *listen = QObject::connect(&session.events(), &MessagingEvents::event, h,
                                   [h](const MessagingEvent& e) {
                                     if (e.kind == MessagingEvent::Kind::AccountNotice) h->reload();
                                   });
      };
      follow();
      QObject::connect(&session, &MessagingSession::changed, h, [h, &session, &apis, &account, follow] {
        h->setApi(apis.apiFor(session.messengerOpening()));
        follow();
        if (account.signedIn()) h->reload();
        else h->clear();
      });
      QObject::connect(&account, &AccountNotifier::accountChanged, h, [&account, h] {
        if (!account.signedIn()) h->clear();
        else h->reload();
      });
      if (account.signedIn()) h->reload();
      return holder;
    }};

}  // namespace orlind::app
