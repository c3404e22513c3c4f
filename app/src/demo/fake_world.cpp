/*
 * Holds the demo's chats, people, groups and trust in memory and plays the life of a message
 * against a simulated clock. An own message goes through sendOwn and startSending, is appended and
 * announced, and then moves through deliver, which parks it in outbox or heldBack when it cannot
 * go on. Other classes read and change this shared state directly, then use replace, setStatus or
 * an emit method to make the change known. Delays run on the clock, while events and plain done
 * replies are queued on the Qt event loop. After dispose, timers and events stop.
 */
#include "demo/fake_world.h"

#include <algorithm>

namespace orlind::app {
namespace {

// On a meeting card these two reactions count as replies; other emoji stay plain reactions. The
// match is on the exact string.
const QString kComing = QStringLiteral("\u2705");
const QString kNotComing = QStringLiteral("\u274C");

}  // namespace

FakeWorld::FakeWorld(std::shared_ptr<SimulationClock> clock,
                     std::function<void(const MessagingEvent&)> deliver)
    : _clock(std::move(clock)), _deliver(std::move(deliver)) {}

FakeWorld::~FakeWorld() {
  dispose();
}

// Can be called again without effect, as the destructor does after an explicit call. Timers must
// be cancelled because their callbacks hold a bare pointer to this object. A reply waiting on such
// a timer does not come.
void FakeWorld::dispose() {
  if (_disposed) return;
  _disposed = true;
  for (auto id : _pending) _clock->cancel(id);
  _pending.clear();
  typing.clear();
}

void FakeWorld::emitEvent(MessagingEvent e) {
  if (_disposed) return;
  // Delivered on the next turn of the event loop, as a stream would.
  QMetaObject::invokeMethod(
      this,
      [this, e = std::move(e)] {
        // Checked a second time because dispose may run between queuing and delivery.
        if (!_disposed && _deliver) _deliver(e);
      },
      Qt::QueuedConnection);
}

void FakeWorld::emitChatChanged(const QString& chatId) {
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::ChatChanged;
  e.chatId = chatId;
  emitEvent(std::move(e));
}

void FakeWorld::emitVerificationBroken(const QString& peer) {
  MessagingEvent b;
  b.kind = MessagingEvent::Kind::PeerVerificationBroken;
  b.peer = peer;
  b.chatId = peer;
  emitEvent(std::move(b));
  emitChatChanged(peer);
}

// Queued, so the caller's callback does not run inside the call that it belongs to.
void FakeWorld::completeDone(const DoneReply& done, Done r) {
  if (!done) return;
  QMetaObject::invokeMethod(
      this, [done, r] { done(r); }, Qt::QueuedConnection);
}

// Returns 0 and drops fn once disposed. The callback needs its own id to leave _pending, but that
// id exists only after schedule returns, so the shared holder passes it in afterwards.
SimulationClock::TimerId FakeWorld::later(int ms, std::function<void()> fn) {
  if (_disposed) return 0;
  auto holder = std::make_shared<SimulationClock::TimerId>(0);
  const auto id = _clock->schedule(ms, [this, holder, fn = std::move(fn)] {
    // Removed before fn runs, so a dispose from within fn does not try to cancel this timer.
    _pending.erase(*holder);
    if (!_disposed) fn();
  });
  *holder = id;
  _pending.insert(id);
  return id;
}

QString FakeWorld::nextMessageId() {
  return "m" + QString::number(++_counter);
}

// Issued times strictly increase even when the clock stands still: three calls at 1000 ms give
// 1000, 1001 and 1002. Sorting by time therefore keeps the order of issue.
QDateTime FakeWorld::nextMessageTime() {
  QDateTime t = _clock->now();
  if (_lastIssued && t <= *_lastIssued) t = _lastIssued->addMSecs(1);
  _lastIssued = t;
  return t;
}

// Goes from the message id to its chat and then to its place in the list. The result is a pointer
// and an index, good only until that list changes; an unknown id gives an empty result.
FakeWorld::Located FakeWorld::find(const QString& messageId) {
  auto c = chatOfMessage.constFind(messageId);
  if (c == chatOfMessage.constEnd()) return {};
  auto chat = chats.find(*c);
  if (chat == chats.end()) return {};
  auto& list = *chat;
  // Recent messages are looked up most often: search from the newest end.
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i].id == messageId) return Located{&list, i};
  }
  return {};
}

void FakeWorld::append(const ChatMessage& m) {
  // Must be tested before the next line, which creates the chat entry. This way chatOrder names
  // each chat once.
  if (!chats.contains(m.chatId)) chatOrder.push_back(m.chatId);
  chats[m.chatId].push_back(m);
  chatOfMessage.insert(m.id, m.chatId);
}

// Swaps the message in at its old position and announces it; an unknown id is dropped without an
// event. A deleted message loses its reactions whatever the caller passed.
void FakeWorld::replace(ChatMessage m) {
  Located at = find(m.id);
  if (!at) return;
  m.reactions = m.deleted ? std::vector<Reaction>{} : m.reactions;
  (*at.chat)[at.index] = m;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageUpdated;
  e.message = std::move(m);
  emitEvent(std::move(e));
}

// Does not judge whether the step makes sense; callers such as deliver check the current status
// first.
void FakeWorld::setStatus(const QString& id, MessageStatus status) {
  Located at = find(id);
  if (!at) return;
  (*at.chat)[at.index] = at->withStatus(status);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageStatusChanged;
  e.messageId = id;
  e.chatId = at->chatId;
  e.status = status;
  emitEvent(std::move(e));
}

// An empty result means writing is allowed. Membership is checked before trust.
std::optional<MessagingError> FakeWorld::refuseWrite(const QString& chatId) const {
  // A "g:" chat takes messages only while it is a known group the user is in.
  if (isGroupChatId(chatId) && (!groups.contains(chatId) || groups.value(chatId).left)) {
    return MessagingError::badState("not a member of " + chatId);
  }
  if (brokenUnaccepted(chatId)) return MessagingError::verificationBroken(chatId);
  return std::nullopt;
}

// A peer without a trust entry was never verified and so does not count as broken.
bool FakeWorld::brokenUnaccepted(const QString& peer) const {
  auto t = trust.constFind(peer);
  return t != trust.constEnd() && t->state == VerifiedState::Broken &&
         !acceptedBroken.contains(peer);
}

// Needs chatId and sentAt to be set already. With 3600 the message expires an hour after sentAt;
// with 60 only the duration is noted and expiresAt stays unset.
void FakeWorld::applyTimer(ChatMessage& m) const {
  const int t = timers.value(m.chatId, 0);
  if (t <= 0) return;
  m.expiresInS = t;
  // Above a minute the timer runs from sending, on both sides; up to a minute from reading.
  if (t > 60) m.expiresAt = m.sentAt.addSecs(t);
}

void FakeWorld::startDelivery(const QString& id) {
  later(kStepMs, [this, id] { deliver(id); });
}

// Runs a step after sending, so everything is looked up anew: the message may be gone or its
// status changed. The checks run in order: connection, trust, the "#fail" marker, then the own
// chat.
void FakeWorld::deliver(const QString& id) {
  Located at = find(id);
  if (!at || at->status != MessageStatus::Sending) return;
  const QString chatId = at->chatId;
  if (!connected) {
    // An id is queued once, so that reconnecting starts a single delivery for it.
    if (std::find(outbox.begin(), outbox.end(), id) == outbox.end()) outbox.push_back(id);
    return;
  }
  // Catches a message accepted before the trust broke; acceptBroken releases it.
  if (brokenUnaccepted(chatId)) {
    if (std::find(heldBack.begin(), heldBack.end(), id) == heldBack.end()) {
      heldBack.push_back(id);
    }
    return;
  }
  if (at->text.contains(QLatin1String("#fail")) && !retried.contains(id)) {
    setStatus(id, MessageStatus::Failed);
    return;
  }
  // Notes to oneself have no other reader, so they go straight to Read.
  if (chatId == QLatin1String(kMyId)) {
    setStatus(id, MessageStatus::Read);
    return;
  }
  setStatus(id, MessageStatus::Sent);
  // Delivered comes one step later and only if the message is still Sent, the connection is up and
  // the chat is not in neverDelivered. Otherwise it stays Sent.
  later(kStepMs, [this, id, chatId] {
    Located now = find(id);
    if (!now || now->status != MessageStatus::Sent) return;
    if (connected && !neverDelivered.contains(chatId)) setStatus(id, MessageStatus::Delivered);
  });
}

void FakeWorld::setConnected(bool on) {
  if (on == connected) return;
  connected = on;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::ConnectionChanged;
  e.connected = on;
  emitEvent(std::move(e));
  if (on) {
    std::vector<QString> waiting;
    // The outbox is emptied first, so deliver can queue the same ids again if the connection drops
    // before their timers fire.
    waiting.swap(outbox);
    for (const QString& id : waiting) startDelivery(id);
  }
}

// The checked way to send. done gets the message with its id, time and Sending status already
// filled in.
void FakeWorld::sendOwn(const QString& chatId, ChatMessage m, Reply<ChatMessage> done) {
  if (_disposed) {
    return complete(done, MessagingResult<ChatMessage>(std::unexpected(
                              MessagingError{MessagingError::Kind::Closed, "closed", {}})));
  }
  if (auto refusal = refuseWrite(chatId))
    return complete(done, MessagingResult<ChatMessage>(std::unexpected(*refusal)));
  startSending(chatId, m);
  complete(done, MessagingResult<ChatMessage>(m));
}

// Makes no checks, so callers run refuseWrite first. The order matters: applyTimer reads chatId
// and sentAt, and deliver can find the message only after append.
void FakeWorld::startSending(const QString& chatId, ChatMessage& m) {
  m.id = nextMessageId();
  m.chatId = chatId;
  m.outgoing = true;
  m.sentAt = nextMessageTime();
  m.status = MessageStatus::Sending;
  applyTimer(m);
  append(m);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  emitEvent(std::move(e));
  startDelivery(m.id);
}

// An unknown id still gives a preview carrying that id, not an error.
ReplyPreview FakeWorld::replyPreview(const QString& messageId) {
  Located q = find(messageId);
  return q ? replyPreviewOf(*q.operator->()) : ReplyPreview{messageId, false, {}, std::nullopt};
}

// Typing is cleared first, so its event comes before the one for the message.
ChatMessage FakeWorld::receive(const QString& peer, const QString& text) {
  clearTyping(peer);
  ChatMessage m;
  m.id = nextMessageId();
  m.chatId = peer;
  m.outgoing = false;
  m.text = text;
  m.sentAt = nextMessageTime();
  m.status = MessageStatus::Delivered;
  applyTimer(m);
  append(m);
  unread[peer] += 1;
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  emitEvent(std::move(e));
  return m;
}

// Keeps the ids and times it is given but overwrites the chat id. One change event covers the
// whole batch; an empty batch does nothing.
void FakeWorld::seedMessages(const QString& chatId, std::vector<ChatMessage> messages) {
  for (ChatMessage& m : messages) {
    m.chatId = chatId;
    append(m);
  }
  if (!messages.empty()) {
    emitChatChanged(chatId);
  }
}

// Each call restarts the timeout, so the old timer is cancelled before a new one is set. The event
// is sent again each time to pass on the new progress.
void FakeWorld::peerTyping(const QString& peer, int progress) {
  if (_disposed) return;
  if (auto t = typing.constFind(peer); t != typing.constEnd()) {
    _clock->cancel(*t);
    _pending.erase(*t);
  }
  typing[peer] = later(kTypingMs, [this, peer] { clearTyping(peer); });
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::TypingChanged;
  e.chatId = peer;
  e.typing = true;
  e.progress = progress;
  emitEvent(std::move(e));
}

// Called by the timeout and by receive. Without a running entry it sends no event.
void FakeWorld::clearTyping(const QString& peer) {
  auto t = typing.find(peer);
  if (t == typing.end()) return;
  _clock->cancel(*t);
  _pending.erase(*t);
  typing.erase(t);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::TypingChanged;
  e.chatId = peer;
  e.typing = false;
  emitEvent(std::move(e));
}

// Stores a notice as a message in the chat. One without an actor counts as the user's own. The
// disappearing timer and the unread count are left alone.
void FakeWorld::addNoticeLine(const QString& chatId, const ChatNotice& notice) {
  ChatMessage m;
  m.id = nextMessageId();
  m.chatId = chatId;
  m.sentAt = nextMessageTime();
  m.status = MessageStatus::Delivered;
  m.notice = notice;
  m.senderId = notice.actor;
  m.senderName = notice.actorName;
  m.outgoing = !notice.actor.has_value();
  append(m);
  MessagingEvent e;
  e.kind = MessagingEvent::Kind::MessageAdded;
  e.message = m;
  emitEvent(std::move(e));
}

// Groups by emoji in order of first use. An own 👍, Anna's 👍 and Ben's ❤ give 👍 with count 2 marked
// as mine, then ❤ with count 1.
std::vector<Reaction> FakeWorld::reactionList(const QString& messageId) const {
  std::vector<Reaction> out;
  for (const auto& [reactor, emoji] : reactions.value(messageId)) {
    auto it =
        std::find_if(out.begin(), out.end(), [&](const Reaction& r) { return r.emoji == emoji; });
    if (it == out.end()) {
      out.push_back(Reaction{emoji, 1, reactor.isEmpty()});
    } else {
      it->count += 1;
      it->mine = it->mine || reactor.isEmpty();
    }
  }
  return out;
}

// Rebuilds the reactions from the map and overwrites what the message carried, so callers change
// the map first. On a meeting card the replies are rebuilt too, with the own one under kMyId.
ChatMessage FakeWorld::withReactions(ChatMessage m) const {
  m.reactions = reactionList(m.id);
  if (m.meeting) {
    std::vector<MeetingReply> replies;
    for (const auto& [reactor, emoji] : reactions.value(m.id)) {
      if (emoji != kComing && emoji != kNotComing) continue;
      replies.push_back(
          {reactor.isEmpty() ? QString::fromLatin1(kMyId) : reactor, emoji == kComing});
    }
    m.meeting = m.meeting->copyWith(std::nullopt, std::move(replies));
  }
  return m;
}

// The name the user gave comes first, then the contact name, then the peer's profile name if it is
// not blank.
std::optional<QString> FakeWorld::displayName(const QString& userId) const {
  if (auto n = peerNames.constFind(userId); n != peerNames.constEnd()) return *n;
  if (auto n = contactNames.constFind(userId); n != contactNames.constEnd()) return *n;
  if (auto p = peerProfiles.constFind(userId); p != peerProfiles.constEnd() && p->name) {
    const QString t = p->name->trimmed();
    if (!t.isEmpty()) return t;
  }
  return std::nullopt;
}

// Without a name, another user is shown by phone, or failing that by id. For the own user the
// result may be empty.
QString FakeWorld::memberName(const QString& userId) const {
  if (userId == QLatin1String(kMyId)) {
    return myProfile && myProfile->name ? myProfile->name->trimmed() : QString();
  }
  if (auto n = displayName(userId)) return *n;
  const QString phone = phones.value(userId);
  return phone.isEmpty() ? userId : phone;
}

// Fills in a copy for display and leaves the stored group untouched. isMe is set on each member
// before syncCounts looks for the own role.
GroupInfo FakeWorld::describedGroup(const GroupInfo& stored) const {
  GroupInfo g = stored;
  for (auto& m : g.members) {
    m.isMe = m.id == QLatin1String(kMyId);
    if (m.isMe) {
      const QString name = myProfile && myProfile->name ? myProfile->name->trimmed() : QString();
      m.name = name.isEmpty() ? std::nullopt : std::optional(name);
      m.phone = std::nullopt;
      m.avatar = myProfile ? myProfile->avatar : std::nullopt;
    } else {
      m.name = displayName(m.id);
      const QString phone = phones.value(m.id);
      m.phone = phone.isEmpty() ? std::nullopt : std::optional(phone);
      auto p = peerProfiles.constFind(m.id);
      m.avatar = p != peerProfiles.constEnd() ? p->avatar : std::nullopt;
    }
  }
  syncCounts(g);
  return g;
}

std::vector<int> FakeWorld::devicesOf(const QString& userId) const {
  auto it = devices.constFind(userId);
  return it == devices.constEnd() ? std::vector<int>{1} : *it;
}

// Tests the id as well as isMe, so it also works before describedGroup has set the flag. A list
// without the own user gives no role; an empty list keeps the stored one.
std::optional<GroupRole> FakeWorld::readerRole(const GroupInfo& g) {
  for (const auto& m : g.members) {
    if (m.isMe || m.id == QLatin1String(kMyId)) return m.role;
  }
  return g.members.empty() ? g.myRole : std::nullopt;
}

void FakeWorld::syncCounts(GroupInfo& g) {
  if (g.members.empty()) return;
  g.memberCount = int(g.members.size());
  g.myRole = readerRole(g);
}

}  // namespace orlind::app
