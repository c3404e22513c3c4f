// The demo's link to its service and its chat list.

#include <algorithm>

#include "demo/fake_concerns.h"

namespace orlind::app {

// Keeps the demo's link settings and chat list in memory and answers through reply callbacks
// handed to the shared world _w. The link setters mostly just record what was pushed and report
// success. The chat list is computed anew on each listChats call: peerSummary builds a row from
// messages and flags, then group data is laid over it. Changing methods edit _w or the list's own
// sets first, then announce the change, then complete the reply, so a listener that reads back
// sees the new state.
void FakeServiceLink::setMediaPolicy(const MediaPolicy& policy, DoneReply done) {
  _policyPushed = policy;
  _w.completeDone(done);
}

void FakeServiceLink::setReadReceipts(bool on, DoneReply done) {
  _readReceiptsPushed = on;
  _w.completeDone(done);
}

void FakeServiceLink::setNetworkType(NetworkType type, DoneReply done) {
  _networkPushed = type;
  _w.completeDone(done);
}

void FakeServiceLink::setNetworkId(const QString& id, DoneReply done) {
  _networkIdPushed = id;
  _w.completeDone(done);
}

void FakeServiceLink::setPushToken(const QString&, DoneReply done) {
  _w.completeDone(done);
}

void FakeServiceLink::pushWake(DoneReply done) {
  // Only counted: the demo has no link to wake.
  ++_pushWakes;
  _w.completeDone(done);
}

void FakeChatList::listChats(Reply<std::vector<ChatSummary>> done) {
  std::vector<ChatSummary> out;
  for (const QString& chatId : _w.chatOrder) {
    const auto& messages = _w.chats[chatId];
    // A chat without messages gets no row. This also upholds what peerSummary and the
    // messages.back() below need, namely a last message to read.
    if (messages.empty()) continue;
    ChatSummary summary = peerSummary(chatId, messages);
    // The row starts as a peer's row, and a group then overwrites the name, phone and avatar that
    // peerSummary looked up for a person. Flags, unread count and timer stay as peerSummary set
    // them.
    if (auto g = _w.groups.constFind(chatId); g != _w.groups.constEnd()) {
      summary.name = g->name;
      summary.phone = std::nullopt;
      summary.avatar = g->avatar;
      summary.group = true;
      summary.memberCount = _w.describedGroup(*g).memberCount;
      // A group event line is no text of anyone's.
      if (const ChatMessage& last = messages.back(); last.groupEvent) {
        // The fields cleared next were filled by peerSummary from the same message, so this has to
        // run after it.
        summary.lastGroupEvent = last.groupEvent;
        summary.lastText = std::nullopt;
        summary.lastSenderName = std::nullopt;
        summary.lastOutgoing = false;
        summary.lastStatus = std::nullopt;
      }
    }
    out.push_back(std::move(summary));
  }
  // Newest first. The sort is stable, so chats whose last messages share a time keep their order
  // from chatOrder. The dereference relies on peerSummary having set lastAt from the last message
  // of every row.
  std::stable_sort(out.begin(), out.end(), [](const ChatSummary& a, const ChatSummary& b) {
    return *a.lastAt > *b.lastAt;
  });
  _w.complete(done, MessagingResult<std::vector<ChatSummary>>(std::move(out)));
}

// Needs a non-empty list, because the last message supplies the text, time, status and kind of the
// row.
ChatSummary FakeChatList::peerSummary(const QString& chatId,
                                      const std::vector<ChatMessage>& messages) const {
  const ChatMessage& last = messages.back();
  ChatSummary s;
  s.id = chatId;
  if (auto p = _w.phones.constFind(chatId); p != _w.phones.constEnd()) s.phone = *p;
  s.name = _w.displayName(chatId);
  s.bot = _bots.contains(chatId);
  // A bot never gets a custom name, even if peerNames holds one for its id.
  if (!s.bot && _w.peerNames.contains(chatId)) s.customName = _w.peerNames.value(chatId);
  if (auto pr = _w.peerProfiles.constFind(chatId); pr != _w.peerProfiles.constEnd() && pr->avatar) {
    s.avatar = pr->avatar;
  }
  // The person's own picture shows instead of the contact's photo.
  if (auto own = _w.peerAvatars.constFind(chatId); own != _w.peerAvatars.constEnd()) {
    s.avatar = *own;
    s.customAvatar = true;
  }
  s.muted = _muted.contains(chatId);
  s.pinned = _pinned.contains(chatId);
  s.archived = _archived.contains(chatId);
  s.typing = _w.typing.contains(chatId);
  s.blockScreenshots = _blockScreenshots.contains(chatId);
  // A bot stored by setBot without a time has an invalid QDateTime, so it counts as a bot but
  // shows no online time.
  if (s.bot && _bots.value(chatId).isValid()) s.botOnlineAt = _bots.value(chatId);
  s.peerLinkSpeed = _linkSpeeds.value(chatId, LinkSpeed::Unknown);
  s.lastText = last.text;
  s.lastAt = last.sentAt;
  s.lastOutgoing = last.outgoing;
  // Status is set for own messages only; for a received one it stays unset.
  if (last.outgoing) s.lastStatus = last.status;
  if (last.attachment && !last.deleted) s.lastKind = last.attachment->kind;
  s.unread = _w.unread.value(chatId, 0);
  s.timerS = _w.timers.value(chatId, 0);
  s.lastNotice = last.notice;
  s.lastCall = last.call;
  s.lastNeedsUpdate = last.needsUpdate;
  if (auto pin = _w.pinnedMessage.constFind(chatId); pin != _w.pinnedMessage.constEnd()) {
    for (const ChatMessage& m : messages) {
      // A pin on a deleted or view-once message, or on an id no longer in the chat, leaves
      // pinnedMessage unset, so such content does not show up in the chat list.
      if (m.id == *pin && !m.deleted && !m.viewOnce) s.pinnedMessage = replyPreviewOf(m);
    }
  }
  return s;
}

void FakeChatList::deleteChat(const QString& chatId, DoneReply done) {
  if (auto chat = _w.chats.find(chatId); chat != _w.chats.end()) {
    // Reactions and the message-to-chat index are keyed by message id, and the ids are read from
    // this list, so they are cleared before the chat is erased.
    for (const ChatMessage& m : *chat) {
      _w.reactions.remove(m.id);
      _w.chatOfMessage.remove(m.id);
    }
    _w.chats.erase(chat);
    _w.chatOrder.erase(std::remove(_w.chatOrder.begin(), _w.chatOrder.end(), chatId),
                       _w.chatOrder.end());
  }
  // Runs for an unknown chat too: the flags are dropped, the change is announced and the reply is
  // a success.
  _w.unread.remove(chatId);
  _muted.remove(chatId);
  _pinned.remove(chatId);
  _archived.remove(chatId);
  _w.emitChatChanged(chatId);
  _w.completeDone(done);
}

void FakeChatList::setChatFlags(const QString& chatId, std::optional<bool> archived,
                                std::optional<bool> muted, std::optional<bool> pinned,
                                DoneReply done) {
  // Three-way value: unset leaves the set alone, true adds the chat, false removes it. Archiving
  // with muted and pinned unset therefore touches only _archived.
  auto apply = [&](QSet<QString>& set, std::optional<bool> v) {
    if (!v) return;
    if (*v) {
      set.insert(chatId);
    } else {
      set.remove(chatId);
    }
  };
  apply(_archived, archived);
  apply(_muted, muted);
  apply(_pinned, pinned);
  _w.emitChatChanged(chatId);
  _w.completeDone(done);
}

void FakeChatList::setChatTimer(const QString& chatId, int seconds, DoneReply done) {
  // Zero means off and skips the range check. Otherwise 5 seconds to 31536000 (365 days) is
  // accepted, so 4 is refused and 5 passes.
  if (seconds != 0 && (seconds < 5 || seconds > 31536000)) {
    return _w.completeDone(done, std::unexpected(MessagingError::badArgument(
                                     "timer out of range: " + QString::number(seconds))));
  }
  if (isGroupChatId(chatId)) {
    // A group's timer is part of the group, for every member.
    auto g = _w.groups.find(chatId);
    if (g == _w.groups.end())
      return _w.completeDone(done, std::unexpected(MessagingError::badState("no group " + chatId)));
    // The group's own copy is written and announced even when the value is the same; the notice
    // line below depends on _w.timers instead.
    g->expiresInS = seconds;
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::GroupChanged;
    e.chatId = chatId;
    _w.emitEvent(std::move(e));
  }
  // A missing entry reads as 0, so switching off a timer that was never set adds no notice line.
  if (_w.timers.value(chatId, 0) != seconds) {
    if (seconds == 0) {
      // Off is stored as no entry, which matches the default of 0 used when reading.
      _w.timers.remove(chatId);
    } else {
      _w.timers[chatId] = seconds;
    }
    ChatNotice n;
    n.kind = ChatNoticeKind::TimerChanged;
    n.expiresInS = seconds;
    _w.addNoticeLine(chatId, n);
    _w.emitChatChanged(chatId);
  }
  _w.completeDone(done);
}

void FakeChatList::setChatBlockScreenshots(const QString& chatId, bool block, DoneReply done) {
  // Remembered before the set changes, so that repeating the current setting sends no event.
  const bool had = _blockScreenshots.contains(chatId);
  if (block) {
    _blockScreenshots.insert(chatId);
  } else {
    _blockScreenshots.remove(chatId);
  }
  if (had != block) {
    _w.emitChatChanged(chatId);
  }
  _w.completeDone(done);
}

void FakeChatList::markRead(const QString& chatId, DoneReply done) {
  auto chat = _w.chats.find(chatId);
  if (chat != _w.chats.end()) {
    // Taken once, so messages read together count down from the same moment.
    const QDateTime now = _w.now();
    std::vector<ChatMessage> rewritten;
    for (const ChatMessage& m : *chat) {
      // Reading starts the countdown of received messages. With expiresInS 60 and a read at
      // 12:00:00, expiresAt becomes 12:01:00. One that already has expiresAt is skipped, so
      // reading again does not extend it.
      if (!m.outgoing && m.expiresInS > 0 && !m.expiresAt) {
        ChatMessage c = m;
        c.expiresAt = now.addSecs(m.expiresInS);
        rewritten.push_back(std::move(c));
      }
    }
    // Done after the loop above, so no message is replaced while the list is being walked.
    for (ChatMessage& m : rewritten) _w.replace(std::move(m));
  }
  // ChatRead goes out only when something was unread; a repeated call stays silent but still
  // succeeds.
  if (_w.unread.value(chatId, 0) > 0) {
    _w.unread.remove(chatId);
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::ChatRead;
    e.chatId = chatId;
    _w.emitEvent(std::move(e));
  }
  _w.completeDone(done);
}

void FakeChatList::setTyping(const QString&, bool, DoneReply done) {
  // The demo's peers cannot see the user type.
  _w.completeDone(done);
}

// Being a key in _bots is what makes a chat a bot. Without a time an invalid QDateTime is stored,
// which peerSummary tells apart from a real one.
void FakeChatList::setBot(const QString& chatId, std::optional<QDateTime> seen) {
  _bots[chatId] = seen.value_or(QDateTime());
  _w.emitChatChanged(chatId);
}

}  // namespace orlind::app
