#pragma once

// The recovery ticket: what the service hands out when a login must wait for
// another device's approval or for the recovery delay. It is kept in secure
// storage ("recovery_ticket" and the profile suffix) as one JSON object:
//   {"phone":"+4915...","id":"<base64>","secret":"<base64>","ready":<ms>,
//    "expires":<ms>,"approval":true}
// with "approval" written only when set. Reading is strict: a damaged entry
// reads as no ticket at all, and `parseRecoveryTicket` says what was wrong.

#include <QObject>
#include <QString>
#include <expected>
#include <optional>

#include "data/account/secure_storage.h"
#include "orlind_bridge_gen/records/account_error.h"
#include "orlind_bridge_gen/records/recovery_ticket.h"

namespace orlind::app {

using RecoveryTicket = bridge::RecoveryTicket;

QString encodeRecoveryTicket(const RecoveryTicket& ticket);
// The ticket, or why the text is not one.
std::expected<RecoveryTicket, QString> parseRecoveryTicket(const QString& text);
// None for no text and for any damaged text.
std::optional<RecoveryTicket> decodeRecoveryTicket(const std::optional<QString>& text);
// The ticket of a login that waits for approval, from the service's answer.
RecoveryTicket approvalTicket(const QString& phone, const bridge::AccountError& error);

class RecoveryTicketStore : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // None when nothing is stored or the stored text is damaged.
  virtual void read(SecureReply<std::optional<RecoveryTicket>> done) = 0;
  virtual void write(const RecoveryTicket& ticket, SecureReply<void> done) = 0;
  virtual void remove(SecureReply<void> done) = 0;
};

class SecureRecoveryTicketStore final : public RecoveryTicketStore {
  Q_OBJECT
 public:
  SecureRecoveryTicketStore(Keychain& keychain, QString suffix, QObject* parent = nullptr);
  QString key() const { return _key; }

  void read(SecureReply<std::optional<RecoveryTicket>> done) override;
  void write(const RecoveryTicket& ticket, SecureReply<void> done) override;
  void remove(SecureReply<void> done) override;

 private:
  Keychain& _keychain;
  QString _key;
};

extern const Provider<RecoveryTicketStore> recoveryTicketStoreProvider;

}  // namespace orlind::app
