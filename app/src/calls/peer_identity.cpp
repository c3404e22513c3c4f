/*
 * Works out how to show the other side of a call from the chat list and the contacts.
 * `resolvePeerIdentity` fills name, phone and photo field by field, chat first, and the title and
 * subtitle are derived from what was found.
 */
#include "calls/peer_identity.h"

#include "shell/phone_format.h"
#include "data/messaging/chat_state.h"
#include "l10n/l10n_base.h"

namespace orlind::app::calls {

namespace {
// Blank text counts as missing, so "  " lets the next source supply the value; otherwise the
// trimmed text is returned.
std::optional<QString> present(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}
std::optional<QByteArray> present(const std::optional<QByteArray>& bytes) {
  if (!bytes || bytes->isEmpty()) return std::nullopt;
  return bytes;
}
}  // namespace

std::optional<QString> PeerIdentity::knownTitle() const {
  if (name) return name;
  if (phone) return formatPhone(*phone);
  return std::nullopt;
}

QString PeerIdentity::title(const L10nBase& l10n) const {
  if (auto t = knownTitle()) return *t;
  // If the message is missing too, the title is an empty string.
  return l10n.message(QStringLiteral("unknownNumber"), {}).value_or(QString());
}

std::optional<QString> PeerIdentity::subtitle() const {
  // Without a name the phone is already the title, so it isn't repeated here.
  if (name && phone) return formatPhone(*phone);
  return std::nullopt;
}

// Either list may be null, which is treated like one without a match. In each list the first match
// wins.
PeerIdentity resolvePeerIdentity(const QString& peerUserId, const std::vector<ChatSummary>* chats,
                                 const std::vector<Contact>* contacts) {
  const ChatSummary* summary = nullptr;
  const Contact* contact = nullptr;
  if (chats)
    for (const ChatSummary& c : *chats)
      if (c.id == peerUserId) {
        summary = &c;
        break;
      }
  if (contacts)
    for (const Contact& c : *contacts)
      if (c.userId == peerUserId) {
        contact = &c;
        break;
      }
  PeerIdentity who;
  if (summary) {
    // The chat's title: the name this person gave the peer, else the peer's own.
    who.name = present(summary->customName);
    if (!who.name) who.name = present(summary->name);
    who.phone = present(summary->phone);
    who.photo = present(summary->avatar);
  }
  // Contacts only fill gaps: a chat with a name but no phone keeps its name and takes the
  // contact's phone.
  if (contact) {
    if (!who.name) who.name = present(contact->name);
    if (!who.phone) who.phone = present(std::optional<QString>(contact->phone));
    if (!who.photo) who.photo = present(contact->avatar);
  }
  return who;
}

PeerIdentity resolvePeerIdentity(const QString& peerUserId, const ChatListNotifier* chats,
                                 const ContactsNotifier* contacts) {
  // Null when there is no notifier or its state holds no value yet.
  const auto* chatList = chats && chats->state().value ? &*chats->state().value : nullptr;
  const auto* people = contacts && contacts->state().value ? &*contacts->state().value : nullptr;
  return resolvePeerIdentity(peerUserId, chatList, people);
}

}  // namespace orlind::app::calls
