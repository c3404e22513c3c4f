/*
 * Mirrors one chat's entry in the chat list into plain values that QML can bind to. Both ways of
 * wiring end in attach, which subscribes to the list and copies once. After that a list change or
 * a new chat id leads back to follow, which signals only when a value differs.
 */
#include "features/chats/chat_privacy.h"

#include "data/messaging/chat_state.h"
#include "features/chats/chat_screens_wiring.h"

namespace orlind::app {

ChatPrivacyValues::ChatPrivacyValues(QObject* parent) : QObject(parent) {
  _watch.look();
}

ChatPrivacyValues::ChatPrivacyValues(Ports ports, const QString& chatId, QObject* parent)
    : QObject(parent), _chatId(chatId) {
  _watch.look();
  attach(ports);
}

void ChatPrivacyValues::componentComplete() {
  if (auto ports = wiredPorts(this, chatPrivacyPorts)) attach(*ports);
}

void ChatPrivacyValues::attach(Ports ports) {
  _s.emplace(ports);
  connect(&_s->chats, &ChatListNotifier::changed, this, &ChatPrivacyValues::follow);
  follow();
}

void ChatPrivacyValues::setChatId(const QString& id) {
  if (id == _chatId) return;
  _chatId = id;
  follow();
  // Still needed after follow, which stays silent when the values match, as when neither id is in
  // the list.
  _watch.signalChanges();
}

void ChatPrivacyValues::follow() {
  // An id set before wiring is only stored; attach calls follow later.
  if (!_s) return;
  const ChatSummary* c = _s->chats.find(_chatId);
  const bool known = c != nullptr;
  const int timer = c ? c->timerS : 0;
  const bool block = c && c->blockScreenshots;
  const QString name = c ? c->name.value_or(QString()) : QString();
  const QString phone = c ? c->phone.value_or(QString()) : QString();
  const bool group = c && c->group;
  if (known == _known && timer == _timer && block == _block && name == _name && phone == _phone &&
      group == _group) {
    return;
  }
  _known = known, _timer = timer, _block = block, _name = name, _phone = phone, _group = group;
  _watch.signalChanges();
}

}  // namespace orlind::app
