/*
 * Copies the bridge's records into the app's models, and for content the app sends, back again.
 * message() and summary() assemble their results from the smaller converters here, and event()
 * reuses message() for events that carry one. Enum values are carried over by position, unsigned
 * counts are capped to fit an int, and polls, checklists, contact cards and meetings are trimmed
 * to limits or dropped when too little is left. Nothing is remembered between calls, so they can
 * be made in any order, and the chat list runs summary() on a worker.
 */
#include "data/messaging/core_conversions.h"

#include <algorithm>
#include <QSet>
#include <cmath>
#include <limits>
#include <type_traits>

namespace orlind::app::core_forms {
namespace {

// The app's enums list their members in the core's order under the same
// names; the member counts are checked here, the names by the tests.
template <class App, class Core, int AppCount>
App byName(Core c) {
  // A member added to the core's enum alone stops the build here. Two members that merely change
  // places do not, and would be silently mistaken for each other.
  static_assert(gen::WireEnum<Core>::count == AppCount, "enum members differ from the core's");
  const auto i = static_cast<int>(c);
  // A value outside the range falls back to the first member: with five members, 7 becomes member
  // 0. The order of the app's enum therefore also decides its fallback.
  return (i >= 0 && i < AppCount) ? static_cast<App>(i) : static_cast<App>(0);
}

MessageStatus status(gen::MessageStatus s) { return byName<MessageStatus, gen::MessageStatus, 5>(s); }
AttachmentKind kind(gen::AttachmentKind k) { return byName<AttachmentKind, gen::AttachmentKind, 4>(k); }
MediaQuality quality(gen::MediaQuality q) { return byName<MediaQuality, gen::MediaQuality, 4>(q); }
TransferState transfer(gen::TransferState t) { return byName<TransferState, gen::TransferState, 6>(t); }

// An absent value stays absent and does not become 0, so callers can still tell the two apart.
std::optional<int> narrow(const std::optional<std::uint32_t>& v) {
  if (!v) return std::nullopt;
  return static_cast<int>(std::min<std::uint32_t>(*v, std::numeric_limits<int>::max()));
}
int narrow(std::uint32_t v) {
  // Without the cap, 4294967295 would turn into -1; with it the result is 2147483647.
  return static_cast<int>(std::min<std::uint32_t>(v, std::numeric_limits<int>::max()));
}
std::optional<QDateTime> timeFromMs(const std::optional<std::int64_t>& ms) {
  if (!ms) return std::nullopt;
  // The qualified name is needed. A plain timeFromMs(*ms) would find just this overload, wrap the
  // number in an optional again and recurse without end.
  return core_forms::timeFromMs(*ms);
}

}  // namespace

QDateTime timeFromMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

ReplyPreview preview(const gen::ReplyPreview& p) {
  ReplyPreview out;
  out.messageId = p.messageId;
  out.outgoing = p.outgoing;
  out.text = p.text;
  if (p.kind) out.kind = kind(*p.kind);
  return out;
}

Attachment attachment(const gen::Attachment& a) {
  Attachment out;
  out.kind = kind(a.kind);
  out.mimeType = a.mimeType;
  out.fileName = a.fileName;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
  // The core's size is unsigned 64-bit; one beyond the signed range is capped, so it cannot come
  // out negative.
  out.size = static_cast<qint64>(std::min(a.sizeBytes, kMax));
  out.width = narrow(a.width);
  out.height = narrow(a.height);
  out.durationMs = narrow(a.durationMs);
  out.thumbnail = a.thumbnail;
  // An absent waveform stays absent, while one that is present but has no bytes gives an empty
  // list of levels.
  if (a.waveform) {
    std::vector<int> levels;
    levels.reserve(a.waveform->size());
    // Levels run from 0 to 255. Where char is signed, the byte 0xC8 would read as -56 without this
    // cast; with it the level is 200.
    for (char b : *a.waveform) levels.push_back(static_cast<unsigned char>(b));
    out.waveform = std::move(levels);
  }
  for (gen::MediaQuality q : a.variants) out.available.push_back(quality(q));
  out.localPath = a.localPath;
  if (a.localQuality) out.localQuality = quality(*a.localQuality);
  out.download = transfer(a.download);
  out.upload = transfer(a.upload);
  out.progress = a.progress;
  out.videoNote = a.videoNote;
  return out;
}

ChatNotice notice(const gen::ChatNotice& n) {
  ChatNotice out;
  out.kind = byName<ChatNoticeKind, gen::ChatNoticeKind, 8>(n.kind);
  out.actor = n.actor;
  out.actorName = n.actorName;
  out.expiresInS = narrow(n.expiresInS);
  out.deviceId = narrow(n.deviceId);
  // An empty label counts as no label, so a reader needs to test only whether it is set.
  if (n.deviceLabel && !n.deviceLabel->isEmpty()) out.deviceLabel = n.deviceLabel;
  return out;
}

GroupEvent groupEvent(const gen::GroupEvent& e) {
  GroupEvent out;
  out.kind = byName<GroupEventKind, gen::GroupEventKind, 10>(e.kind);
  out.actor = e.actor;
  out.actorName = e.actorName;
  out.targetNames = e.targetNames;
  out.targets = e.targets;
  out.name = e.newName;
  out.admin = e.admin;
  return out;
}

CallRecord callRecord(const gen::CallRecord& c) {
  CallRecord out;
  out.callId = c.callId;
  out.outgoing = c.outgoing;
  out.outcome = c.outcome;
  out.startedAt = timeFromMs(c.startedAtMs);
  out.durationS = narrow(c.durationS);
  return out;
}

namespace {

// At most `max` characters, never splitting a surrogate pair.
QString cut(const QString& text, qsizetype max) {
  // Lengths are in UTF-16 units, not in visible characters.
  if (text.size() <= max) return text;
  qsizetype n = max;
  // If the last kept unit is the first half of a pair, it goes too: with a limit of 300 and an
  // emoji on units 300 and 301, the result has 299 units.
  if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n);
}

constexpr qsizetype kMaxPollOptions = 10;
constexpr qsizetype kMaxChecklistItems = 30;
constexpr qsizetype kMaxQuestion = 300;
constexpr qsizetype kMaxOption = 100;
// Also the limit for a checklist's title and a shared contact's name.
constexpr qsizetype kMaxItem = 200;

}  // namespace

std::optional<ChatPoll> poll(const gen::Poll& p) {
  ChatPoll out;
  out.question = cut(p.question, kMaxQuestion);
  // QList::first(n) requires n to be no larger than the list, hence the min; options past the
  // tenth are left out.
  for (const QString& o : p.options.first(std::min(p.options.size(), kMaxPollOptions)))
    out.options << cut(o, kMaxOption);
  // Judged on the trimmed content: a blank question or fewer than two options means no poll at
  // all.
  if (out.question.trimmed().isEmpty() || out.options.size() < 2) return std::nullopt;
  out.closed = p.closed;
  QSet<QString> voters;
  for (const gen::PollVote& v : p.votes) {
    // The option is checked before the voter is noted, so a vote for a missing option does not use
    // up that person's vote. With three options, votes 7, 1 and 2 from one user leave just the
    // vote for 1. Comparing unsigned values also keeps a huge index from turning negative first.
    if (v.option >= static_cast<std::uint32_t>(out.options.size()) || voters.contains(v.userId)) continue;
    voters.insert(v.userId);
    out.votes.push_back({v.userId, static_cast<int>(v.option)});
  }
  return out;
}

std::optional<ChatChecklist> checklist(const gen::Checklist& c) {
  ChatChecklist out;
  out.title = cut(c.title, kMaxItem);
  for (const QString& i : c.items.first(std::min(c.items.size(), kMaxChecklistItems)))
    out.items << cut(i, kMaxItem);
  // Only the items decide; a checklist with an empty title is kept.
  if (out.items.isEmpty()) return std::nullopt;
  // The bound is the trimmed list, so a tick on an item that was cut off goes with it, and the set
  // merges repeats: with three items, ticks 0, 2, 2 and 5 become 0 and 2.
  for (std::uint32_t d : c.done)
    if (d < static_cast<std::uint32_t>(out.items.size())) out.done.insert(static_cast<int>(d));
  return out;
}

std::optional<SharedContact> sharedContact(const gen::ContactCard& c) {
  SharedContact out{cut(c.name, kMaxItem), cut(c.phone, 32), cut(c.userId, 128)};
  // A card needs a name that is not blank and at least one of phone and user id; either one is
  // enough.
  if (out.name.trimmed().isEmpty() || (out.phone.isEmpty() && out.userId.isEmpty())) return std::nullopt;
  return out;
}

// Votes are not copied, so the core's record leaves here with its votes unset. The texts go out as
// they are, without the cuts made by poll().
gen::Poll pollToCore(const ChatPoll& p) {
  gen::Poll out;
  out.question = p.question;
  out.options = QList<QString>(p.options.begin(), p.options.end());
  out.closed = p.closed;
  return out;
}

gen::Checklist checklistToCore(const ChatChecklist& c) {
  gen::Checklist out;
  out.title = c.title;
  out.items = QList<QString>(c.items.begin(), c.items.end());
  out.done = tickedToCore(c.done);
  return out;
}

// A QSet has no dependable order, so the sort makes equal sets give equal lists: 4, -1 and 0
// become 0 and 4.
QList<std::uint32_t> tickedToCore(const QSet<int>& done) {
  QList<std::uint32_t> out;
  for (int i : done)
    if (i >= 0) out << static_cast<std::uint32_t>(i);
  std::sort(out.begin(), out.end());
  return out;
}

// Optional parts are filled only when the core sent them, so an unset field in the result means
// there was nothing to convert or its converter turned it down.
ChatMessage message(const gen::ChatMessage& m) {
  ChatMessage out;
  out.id = m.id;
  out.chatId = m.chatId;
  out.outgoing = m.outgoing;
  out.text = m.text;
  out.sentAt = timeFromMs(m.sentAtMs);
  out.status = status(m.status);
  if (m.replyTo) out.replyTo = preview(*m.replyTo);
  out.editedAt = timeFromMs(m.editedAtMs);
  out.deleted = m.deleted;
  for (const gen::Reaction& r : m.reactions) out.reactions.push_back({r.emoji, narrow(r.count), r.mine});
  if (m.attachment) out.attachment = attachment(*m.attachment);
  for (const gen::BotButton& b : m.buttons) {
    out.buttons.push_back(
        {b.id, b.label, byName<BotButtonStyle, gen::BotButtonStyle, 3>(b.style), b.pressed});
  }
  out.senderId = m.senderId;
  out.senderName = m.senderName;
  if (m.groupEvent) out.groupEvent = groupEvent(*m.groupEvent);
  if (m.call) out.call = callRecord(*m.call);
  out.expiresInS = narrow(m.expiresInS);
  out.expiresAt = timeFromMs(m.expiresAtMs);
  if (m.viewOnce) {
    ViewOnceInfo v;
    v.state = byName<ViewOnceState, gen::ViewOnceState, 4>(m.viewOnce->state);
    v.viewWindowS = narrow(m.viewOnce->viewWindowS);
    v.openedBy = narrow(m.viewOnce->viewedBy);
    out.viewOnce = v;
  }
  if (m.notice) out.notice = notice(*m.notice);
  out.quoteExpired = m.quoteExpired;
  out.speak = m.speak;
  out.needsUpdate = m.unsupported;
  out.threadRoot = m.threadRoot;
  out.topicId = m.topicId;
  // The poll, checklist, contact and meeting converters may return none for content out of bounds.
  // The message is still delivered with its other fields, so a reader must not expect one of these
  // to be set.
  if (m.poll) out.poll = poll(*m.poll);
  if (m.checklist) out.checklist = checklist(*m.checklist);
  if (m.contact) out.contact = sharedContact(*m.contact);
  if (m.location) out.location = location(*m.location);
  if (m.meeting) out.meeting = meeting(*m.meeting);
  return out;
}

std::optional<MeetingCard> meeting(const gen::Meeting& m) {
  constexpr qint64 kLastMs = 253402300799999;  // 9999-12-31, the last day a date text can show
  const QString topic = cut(m.topic, 200);
  // Blankness is judged after the cut, so text that starts beyond the first 200 characters does
  // not count. A start of exactly 0 is refused too.
  if (topic.trimmed().isEmpty() || m.startsAtMs <= 0 || m.startsAtMs > kLastMs) return std::nullopt;
  std::vector<MeetingReply> replies;
  replies.reserve(static_cast<size_t>(m.replies.size()));
  for (const gen::MeetingReply& r : m.replies) replies.push_back({r.userId, r.accepted});
  // The start is held in UTC with the zone's offset and name beside it. An offset out of range is
  // clamped, not refused: 1200 minutes becomes 1080.
  return MeetingCard(QDateTime::fromMSecsSinceEpoch(m.startsAtMs, Qt::UTC), narrow(m.durationMin),
                     std::clamp<std::int32_t>(m.tzOffsetMin, -1080, 1080), cut(m.tzName, 64), topic,
                     cut(m.agenda, 2000), m.cancelled, m.conference, m.video, std::move(replies));
}

gen::Meeting meetingToCore(const MeetingCard& card) {
  gen::Meeting out;
  out.startsAtMs = card.startsAt().toMSecsSinceEpoch();
  // A negative duration is raised to 0 first; cast directly, -1 would become 4294967295 minutes.
  out.durationMin = static_cast<std::uint32_t>(std::max(card.durationMin(), 0));
  out.tzOffsetMin = card.tzOffsetMin();
  out.tzName = card.tzName();
  out.topic = card.topic();
  out.agenda = card.agenda();
  out.cancelled = card.cancelled();
  out.conference = card.conference();
  out.video = card.video();
  return out;
}

ChatLocation location(const gen::Location& l) {
  ChatLocation out;
  out.lat = l.lat;
  out.lon = l.lon;
  out.accuracyM = l.accuracyM;
  // Zero or less leaves liveUntil unset, which marks a location without a live period; the
  // opposite conversion writes 0 for that case.
  if (l.liveUntilMs > 0) out.liveUntil = timeFromMs(l.liveUntilMs).toUTC();
  out.stopped = l.stopped;
  out.label = l.title;
  return out;
}

gen::Location location(const ChatLocation& l) {
  gen::Location out;
  out.lat = l.lat;
  out.lon = l.lon;
  // The core's field is a float, so the accuracy may lose some digits on the way out.
  out.accuracyM = static_cast<float>(l.accuracyM);
  out.liveUntilMs = l.liveUntil ? l.liveUntil->toMSecsSinceEpoch() : 0;
  out.stopped = l.stopped;
  out.title = l.label;
  return out;
}

// The last message's kind, status, event, call and notice are set independently, each only if the
// core names it, so an empty chat leaves them all unset.
ChatSummary summary(const gen::ChatSummary& s) {
  ChatSummary out;
  out.id = s.peer;
  out.phone = s.phone;
  out.name = s.title;
  out.customName = s.customName;
  out.avatar = s.avatar;
  out.customAvatar = s.myAvatar;
  out.muted = s.muted;
  out.pinned = s.pinned;
  out.archived = s.archived;
  out.typing = s.typing;
  out.bot = s.isBot;
  out.botOnlineAt = timeFromMs(s.botSeenMs);
  out.peerLinkSpeed = linkSpeed(s.linkSpeed);
  out.lastText = s.lastText;
  if (s.lastKind) out.lastKind = kind(*s.lastKind);
  // In UTC: the chat list sorts on this time, and a local one costs a time-zone look-up
  // each time it is turned back into an instant. Shown, it is made local.
  if (s.lastAtMs) out.lastAt = QDateTime::fromMSecsSinceEpoch(*s.lastAtMs, Qt::UTC);
  out.lastOutgoing = s.lastOutgoing;
  if (s.lastStatus) out.lastStatus = status(*s.lastStatus);
  out.unread = narrow(s.unread);
  out.group = s.isGroup;
  out.memberCount = narrow(s.memberCount);
  out.lastSenderName = s.lastSenderName;
  if (s.lastEvent) out.lastGroupEvent = groupEvent(*s.lastEvent);
  if (s.lastCall) out.lastCall = callRecord(*s.lastCall);
  out.timerS = narrow(s.expiresInS);
  out.blockScreenshots = s.secure;
  if (s.lastNotice) out.lastNotice = notice(*s.lastNotice);
  if (s.pinnedMessage) out.pinnedMessage = preview(*s.pinnedMessage);
  out.lastNeedsUpdate = s.lastUnsupported;
  // Not taken from the core's record: a summary made here has this as false whatever the chat.
  out.teamGuarded = false;
  return out;
}

Contact contact(const gen::Contact& c) {
  // A contact without a phone gets an empty string, not an absent value.
  return {c.userId, c.phone.value_or(QString()), c.name, c.avatar};
}

HandleResult handleResult(const gen::HandleStatus& h, bool withSetAt) {
  HandleResult out{h.handle, h.ok, h.reason, std::nullopt};
  // The time comes in seconds and is multiplied by 1000 below. The upper bound keeps that product
  // within 64 bits, and zero or a negative value leaves setAt unset.
  if (withSetAt && h.nextChangeUnix > 0 &&
      h.nextChangeUnix < std::numeric_limits<qint64>::max() / 1000) {
    out.setAt = timeFromMs(h.nextChangeUnix * 1000);
  }
  return out;
}

std::optional<Profile> profile(const std::optional<gen::Profile>& p) {
  if (!p) return std::nullopt;
  return Profile{p->name, p->avatar};
}

// A profile without a name is sent with an empty one, since the core's field is not optional.
gen::Profile profileToCore(const Profile& p) { return {p.name.value_or(QString()), p.avatar}; }

SafetyNumber safetyNumber(const gen::SafetyNumber& s) {
  SafetyNumber out;
  out.groups = s.digits;
  out.fingerprint = s.fingerprint;
  out.ownDeviceCount = narrow(s.ownDevices);
  out.peerDeviceCount = narrow(s.peerDevices);
  out.state = verifiedState(s.state);
  out.refreshed = s.fresh;
  out.available = s.available;
  return out;
}

VerifiedState verifiedState(gen::VerifiedState v) {
  // An unknown state becomes the first member of VerifiedState, so what stands first there
  // matters.
  return byName<VerifiedState, gen::VerifiedState, 3>(v);
}
LinkSpeed linkSpeed(gen::LinkSpeed s) { return byName<LinkSpeed, gen::LinkSpeed, 5>(s); }

// Attachment transfers and view-once media
gen::MediaQuality qualityToCore(MediaQuality q) {
  static_assert(gen::WireEnum<gen::MediaQuality>::count == 4, "enum members differ from the core's");
  // The cast goes by position, the reverse of quality(), so both enums must keep the same order.
  return static_cast<gen::MediaQuality>(static_cast<int>(q));
}

ViewOnceOpened viewOnceOpened(const gen::ViewOnceOpened& v) {
  ViewOnceOpened out;
  out.text = v.text;
  out.localPath = v.path;
  out.mimeType = v.mimeType;
  out.viewWindowS = narrow(v.viewWindowS);
  out.closesAt = timeFromMs(v.viewClosesAtMs);
  return out;
}

int typingPercent(double fraction) {
  // Must come first: clamp lets a NaN through, and casting that to int is undefined. Infinity also
  // gives 0 here, not 100, while a finite 1.7 is held to 100 and 0.126 gives 13.
  if (!std::isfinite(fraction)) return 0;
  const double pct = std::round(fraction * 100.0);
  return static_cast<int>(std::clamp(pct, 0.0, 100.0));
}

std::optional<MessagingEvent> event(const gen::MessengerEvent& e) {
  using K = gen::MessengerEventKind;
  using A = MessagingEvent::Kind;
  MessagingEvent out;
  // Empty when the event names no chat. Kinds that can do without one pass it on as it is; the
  // others check e.chatId first.
  const QString chat = e.chatId.value_or(QString());
  // Returns a copy of `out` as it stands, so a case has to fill in its fields before calling this
  // or forChat.
  auto simple = [&](A kind) {
    out.kind = kind;
    return std::optional<MessagingEvent>(out);
  };
  auto forChat = [&](A kind) -> std::optional<MessagingEvent> {
    if (!e.chatId) return std::nullopt;
    out.chatId = chat;
    return simple(kind);
  };
  switch (e.kind) {
    case K::connectionChanged:
      out.connected = e.connected;
      return simple(A::ConnectionChanged);
    case K::messageAdded:
    case K::messageUpdated:
      if (!e.message) return std::nullopt;
      out.message = message(*e.message);
      return simple(e.kind == K::messageAdded ? A::MessageAdded : A::MessageUpdated);
    case K::messageStatusChanged:
      // The message id and the status are required, the chat is not: the app event may carry an
      // empty chatId.
      if (!e.messageId || !e.status) return std::nullopt;
      out.messageId = *e.messageId;
      out.chatId = chat;
      out.status = status(*e.status);
      return simple(A::MessageStatusChanged);
    case K::messageRemoved:
      if (!e.chatId) return std::nullopt;
      // Only an expired message is reported by its id. A removal for another reason, or without a
      // message id, is told as a change of the chat.
      if (e.removeReason == gen::RemoveReason::expired && e.messageId) {
        out.messageId = *e.messageId;
        out.chatId = chat;
        return simple(A::MessageRemoved);
      }
      return forChat(A::ChatChanged);
    case K::typingChanged:
      if (!e.chatId) return std::nullopt;
      out.typing = e.typing;
      // Typing progress goes out as a whole percentage, whereas transferProgress below passes the
      // core's fraction on unchanged.
      out.progress = typingPercent(e.progress);
      return forChat(A::TypingChanged);
    case K::chatChanged:
      return forChat(A::ChatChanged);
    case K::peerIdentityChanged:
      if (!e.chatId) return std::nullopt;
      return simple(A::PeerIdentityChanged);
    case K::chatRead:
      return forChat(A::ChatRead);
    case K::loggedOut:
      return simple(A::LoggedOut);
    case K::transferProgress:
      if (!e.messageId) return std::nullopt;
      out.messageId = *e.messageId;
      out.chatId = chat;
      out.upload = e.upload;
      // A transfer event without a state is still forwarded, with None in its place.
      out.transfer = e.transfer ? transfer(*e.transfer) : TransferState::None;
      out.fraction = e.progress;
      return simple(A::TransferProgress);
    case K::hdVariantWanted:
      if (!e.messageId || !e.sourceId) return std::nullopt;
      out.messageId = *e.messageId;
      out.sourceId = *e.sourceId;
      return simple(A::HdVariantWanted);
    case K::groupChanged:
      return forChat(A::GroupChanged);
    case K::accountNotice:
      return simple(A::AccountNotice);
    case K::caughtUp:
      return simple(A::CaughtUp);
    case K::peerDeviceAdded:
    case K::peerVerificationBroken:
      if (!e.chatId) return std::nullopt;
      // For these two kinds the id goes into `peer`; chatId stays unset.
      out.peer = chat;
      return simple(e.kind == K::peerDeviceAdded ? A::PeerDeviceAdded : A::PeerVerificationBroken);
    case K::ownDevicesChanged:
      return simple(A::OwnDevicesChanged);
    case K::updateNeeded:
    case K::updateRequired:
      // Both kinds become one app event, and this flag is what tells a required update from one
      // that is merely needed.
      out.required = e.kind == K::updateRequired;
      return simple(A::ServerUpdateDemand);
    // Named one by one and without a default, so a compiler that checks switches over enums can
    // point out a kind added later.
    case K::buttonPressed:
    case K::callSignal:
    case K::groupCallSignal:
      return std::nullopt;
  }
  // Reached only by a value that matches none of the cases above.
  return std::nullopt;
}

MessagingError error(const gen::MessengerError& e, bool refusable) {
  using K = gen::MessengerErrorKind;
  // Comes before the general mapping, which would make this a plain Failed. That is what happens
  // when `refusable` is false.
  if (refusable && e.kind == K::verificationBroken) return MessagingError::verificationBroken(e.message);
  // An operation the core lacks reads as it did when it came as a bad argument: the screens
  // key on the kind's name in the text.
  const K kind = e.kind == K::notAvailable ? K::invalid : e.kind;
  const auto index = static_cast<std::size_t>(kind);
  const auto& names = gen::WireEnum<K>::members;
  // The bounds check keeps an unexpected kind from reading past the name table; it is then called
  // "unknown".
  const QString kindName =
      index < names.size() ? QString::fromLatin1(names[index]) : QStringLiteral("unknown");
  MessagingError out;
  // Kinds other than closed and invalid collapse into Failed, so beyond that the name at the start
  // of the message is what tells them apart.
  out.kind = kind == K::closed    ? MessagingError::Kind::Closed
             : kind == K::invalid ? MessagingError::Kind::BadArgument
                                  : MessagingError::Kind::Failed;
  out.message = e.message.isEmpty() ? kindName : kindName + QStringLiteral(": ") + e.message;
  return out;
}

MessagingError error(const gen::CallError<gen::MessengerError>& e, bool refusable) {
  // An error that is not the messenger's own has no kind to map: it becomes Failed with the
  // bridge's text, and `refusable` plays no part.
  if (const auto* m = std::get_if<gen::MessengerError>(&e)) return error(*m, refusable);
  return MessagingError{MessagingError::Kind::Failed, gen::errorText(e), {}};
}

}  // namespace orlind::app::core_forms
