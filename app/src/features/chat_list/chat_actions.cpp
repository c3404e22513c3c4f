/*
 * Sends each choice made on a chat to the repository and asks the chat list to refresh when the
 * reply comes. Pinning, muting and archiving meet in setFlags, while the timer, screenshot and
 * delete calls follow the same pattern on their own. Nothing happens until the ports in _s are
 * set. A reply can arrive after this object is gone, so callbacks test a QPointer before they
 * emit; the notifiers and router they use must outlive the call.
 */
#include "features/chat_list/chat_actions.h"

#include <QUrl>

#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "features/chat_list/chat_list_wiring.h"

namespace orlind::app {

ChatActions::ChatActions(QObject* parent) : QObject(parent) {}

ChatActions::ChatActions(Ports ports, QObject* parent) : QObject(parent), _s(ports) {}

ChatActions::~ChatActions() = default;

void ChatActions::componentComplete() {
  wireOnce(_s, this, chatActionsPorts);
}

const ChatSummary* ChatActions::find(const QString& chatId) const {
  return _s ? _s->chats.find(chatId) : nullptr;
}

QVariantList ChatActions::entries(const QString& chatId) const {
  const ChatSummary* c = find(chatId);
  if (!c) return {};
  auto entry = [](const char* id, const char* icon, const char* label) {
    return QVariantMap{{"id", id}, {"icon", icon}, {"label", label}};
  };
  // The id stays the same while icon and label name the opposite of the current state: a pinned
  // chat gets "pin" labelled "unpin", and run toggles it.
  return {
      c->pinned ? entry("pin", "push_pin", "unpin") : entry("pin", "push_pin", "pin"),
      c->muted ? entry("mute", "volume_up", "unmute") : entry("mute", "volume_off", "mute"),
      c->archived ? entry("archive", "unarchive", "unarchive")
                  : entry("archive", "archive", "archiveAction"),
      entry("delete", "delete", "deleteChat"),
  };
}

void ChatActions::run(const QString& chatId, const QString& action) {
  const ChatSummary* c = find(chatId);
  if (!c) return;
  if (action == "pin") {
    togglePin(chatId);
  } else if (action == "mute") {
    toggleMute(chatId);
  } else if (action == "archive") {
    setFlags(chatId, !c->archived, std::nullopt, std::nullopt);
  } else if (action == "delete") {
    // A name of spaces only counts as none, so the phone number stands in.
    const QString name = c->name.value_or(QString()).trimmed();
    emit askDelete(chatId, !name.isEmpty() ? name : c->phone.value_or(QString()));
  }
}

void ChatActions::togglePin(const QString& chatId) {
  if (const ChatSummary* c = find(chatId)) setFlags(chatId, std::nullopt, std::nullopt, !c->pinned);
}

void ChatActions::toggleMute(const QString& chatId) {
  if (const ChatSummary* c = find(chatId)) setFlags(chatId, std::nullopt, !c->muted, std::nullopt);
}

void ChatActions::swipeArchive(const QString& chatId) {
  const ChatSummary* c = find(chatId);
  if (!c) return;
  // Read before hiddenChanged, whose handlers may run at once; c is not used after it.
  const bool archived = !c->archived;
  // Hidden before the call goes out, since the reply is what takes the chat out of _hidden again.
  _hidden.insert(chatId);
  emit hiddenChanged();
  setFlags(chatId, archived, std::nullopt, std::nullopt);
}

void ChatActions::unhide(const QString& chatId) {
  // Pin and mute replies come here too; for a chat that was not hidden, remove returns false and
  // no signal goes out.
  if (_hidden.remove(chatId)) emit hiddenChanged();
}

void ChatActions::setFlags(const QString& chatId, std::optional<bool> archived,
                           std::optional<bool> muted, std::optional<bool> pinned) {
  if (!_s) return;
  ChatListNotifier* chats = &_s->chats;
  _s->chatList->setChatFlags(
      chatId, archived, muted, pinned,
      [self = QPointer<ChatActions>(this), chats, chatId, archived](Done r) {
        // The list follows the change whether or not this screen is still shown.
        chats->refresh();
        if (!self) return;
        if (!r) {
          emit self->snack("errServer", {}, false);
        } else if (archived) {
          // Tests whether an archive value was given, not the value: false still gives
          // "chatUnarchived" with an undo back to true, while pin and mute succeed without a
          // snack.
          emit self->snack(*archived ? "chatArchived" : "chatUnarchived", chatId, !*archived);
        }
        // Runs on failure too, so a swiped chat comes back.
        self->unhide(chatId);
      });
}

void ChatActions::undoArchive(const QString& chatId, bool archived) {
  if (!_s) return;
  ChatListNotifier* chats = &_s->chats;
  // A failed undo shows nothing; the list shows what the repository holds.
  _s->chatList->setChatFlags(chatId, archived, std::nullopt, std::nullopt,
                                      [chats](Done) { chats->refresh(); });
}

void ChatActions::changeTimer(const QString& chatId, int current, int chosen) {
  if (!_s || chosen == current) return;
  ChatListNotifier* chats = &_s->chats;
  _s->chatList->setChatTimer(
      chatId, chosen, [self = QPointer<ChatActions>(this), chats](Done r) {
        chats->refresh();
        if (self && !r) emit self->snack("errServer", {}, false);
      });
}

void ChatActions::setBlockScreenshots(const QString& chatId, bool block) {
  if (!_s) return;
  ChatListNotifier* chats = &_s->chats;
  _s->chatList->setChatBlockScreenshots(
      chatId, block, [self = QPointer<ChatActions>(this), chats](Done r) {
        chats->refresh();
        if (self && !r) emit self->snack("errServer", {}, false);
      });
}

void ChatActions::deleteChat(const QString& chatId) {
  if (!_s) return;
  // A copy of the references, because the draft and list must be put right even when this object
  // and its _s are gone.
  Ports s = *_s;
  s.chatList->deleteChat(chatId, [self = QPointer<ChatActions>(this), s, chatId](Done r) {
    if (r) s.drafts.set(chatId, QString());
    s.chats.refresh();
    if (!self) return;
    if (!r) {
      emit self->snack("errServer", {}, false);
      return;
    }
    const QString open = QUrl(s.router.location()).path();
    if (open == "/chats/" + chatId) s.router.go("/chats");
  });
}

}  // namespace orlind::app
