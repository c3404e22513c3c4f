#pragma once

// Who a call's peer is, from what the app already knows of that user (the chat list and the
// contacts), without asking the server.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {
class ChatListNotifier;
class ContactsNotifier;
class L10nBase;
}  // namespace orlind::app

namespace orlind::app::calls {

struct PeerIdentity {
  std::optional<QString> name;      // trimmed, never empty
  std::optional<QString> phone;     // trimmed, as stored, never empty
  std::optional<QByteArray> photo;  // never empty
  bool operator==(const PeerIdentity&) const = default;

  // The name, else the formatted phone number; none for a peer known by neither.
  std::optional<QString> knownTitle() const;
  // knownTitle, else the catalogue's "Unknown number".
  QString title(const L10nBase& l10n) const;
  // The formatted phone number when both the name and the phone are known (without a name the
  // number already is the title).
  std::optional<QString> subtitle() const;
};

// The first chat summary and the first contact of that user, summary first for each field.
// A list still loading is passed as none.
PeerIdentity resolvePeerIdentity(const QString& peerUserId, const std::vector<ChatSummary>* chats,
                                 const std::vector<Contact>* contacts);
// The same from the app's chat list and contacts as they stand (none or loading: absent).
PeerIdentity resolvePeerIdentity(const QString& peerUserId, const ChatListNotifier* chats,
                                 const ContactsNotifier* contacts);

}  // namespace orlind::app::calls
