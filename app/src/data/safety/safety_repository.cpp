/*
 * Answers block list, report and account deletion requests behind one interface, either from
 * memory or through the core's messenger. The core-backed variant sends its asynchronous requests
 * through `ask`, which waits for the opening, makes the bridge call and turns a failure into a
 * `SafetyError`; `mapped` converts lists on the way back, and messenger events feed `changes`. The
 * in-memory variant changes its data at once but posts the reply to the event loop, so its callers
 * too are answered after their call has returned. Once disposed, neither announces a changed user.
 */
#include "data/safety/safety_repository.h"

#include <QTimer>
#include <algorithm>
#include <array>
#include <utility>

#include "orlind_bridge_gen/api.h"

namespace orlind::app {

namespace {

// The prefix alone tells a group. Any other chat id is taken for the peer's user id by `target`
// and `peerChangedBy`.
bool isGroupChat(const QString& chatId) {
  return chatId.startsWith(QLatin1String("g:"));
}

QString kindName(SafetyErrorKind kind) {
  switch (kind) {
    case SafetyErrorKind::network:
      return "network";
    case SafetyErrorKind::refused:
      return "refused";
    case SafetyErrorKind::failed:
      return "failed";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn about an enumerator left out.
  return "failed";
}

// Replies a value later on the event loop, as the core-backed repository does,
// and only while `context` lives.
template <class T>
void replyLater(QObject* context, SafetyReply<T> done, SafetyResult<T> value) {
  // The value is fixed when the call is made: a block that follows before the event loop runs does
  // not show in this reply.
  QTimer::singleShot(0, context,
                     [done = std::move(done), value = std::move(value)] { done(value); });
}

// Takes the name at the value's index in `fromNames` and returns the position of that name in
// `toNames`. If "scam" is 6 here and were 2 on the other side, the result would be 2. Both arrays
// share `N`, so enumerations of different length do not compile.
template <class To, class From, std::size_t N>
To byName(From from, const std::array<const char*, N>& fromNames,
          const std::array<const char*, N>& toNames) {
  const auto i = static_cast<std::size_t>(from);
  for (std::size_t j = 0; j < N; ++j)
    if (i < N && qstrcmp(fromNames[i], toNames[j]) == 0) return static_cast<To>(j);
  // A name without a counterpart keeps its number.
  return static_cast<To>(i);
}

// Both tables must follow the declaration order of `ReportKind` and `ReportReason`, because
// `byName` uses the enumerator's value as the index.
constexpr std::array<const char*, 4> kKindNames{"message", "chat", "contact", "group"};
constexpr std::array<const char*, 10> kReasonNames{
    "spam",        "harassment", "hate",          "violence", "sexual",
    "childSafety", "scam",       "impersonation", "illegal",  "other"};

std::optional<AttachmentKind> attachmentKindFromCore(
    const std::optional<bridge::AttachmentKind>& k) {
  // No kind means that the message has no attachment, which differs from the fallback to a file
  // below.
  if (!k) return std::nullopt;
  switch (*k) {
    case bridge::AttachmentKind::image:
      return AttachmentKind::Image;
    case bridge::AttachmentKind::video:
      return AttachmentKind::Video;
    case bridge::AttachmentKind::voice:
      return AttachmentKind::Voice;
    case bridge::AttachmentKind::file:
      return AttachmentKind::File;
  }
  return AttachmentKind::File;
}

// What a report carries of the chat's eligible items: a contact report without
// picked messages nothing, any other report without picks the latest ones,
// else the picked ones in item order.
QList<ReportPreviewItem> selectFor(const ReportRequest& r, const QList<ReportPreviewItem>& items) {
  if (r.messageIds.isEmpty()) {
    if (r.kind == ReportKind::contact) return {};
    // The end of the list counts as the latest, so items must come oldest first. Of 50 items it
    // starts at 30 and keeps the last 20; with 12 the difference is -8, raised to 0, and all 12
    // stay.
    return items.mid(std::max<qsizetype>(0, items.size() - FakeSafetyRepository::kPreviewLatest));
  }
  QList<ReportPreviewItem> out;
  // Walking the items instead of the ids gives item order and passes over ids that match nothing,
  // such as that of a deleted message.
  for (const auto& i : items)
    if (r.messageIds.contains(i.messageId)) out.append(i);
  return out;
}

}  // namespace

std::optional<QString> ReportRequest::target() const {
  if (targetUser) return targetUser;
  if (isGroupChat(chatId)) return std::nullopt;
  return chatId;
}

QString SafetyError::toString() const {
  return "SafetyError(SafetyErrorKind." + kindName(kind) + ", " + message + ")";
}

void SafetyRepository::announce(const QString& userId) {
  if (!_disposed) emit changes(userId);
}

SafetyErrorKind safetyErrorKindFor(bridge::MessengerErrorKind kind) {
  using K = bridge::MessengerErrorKind;
  switch (kind) {
    case K::network:
    case K::closed:
      return SafetyErrorKind::network;
    case K::rateLimited:
    case K::tooManyDevices:
    case K::invalid:
    case K::notAvailable:  // the core once answered these as invalid
      return SafetyErrorKind::refused;
    // Takes the kinds not named above, including one newly added to the bridge, so such an
    // addition brings no compile error here.
    default:
      return SafetyErrorKind::failed;
  }
}

SafetyError safetyErrorFrom(const bridge::CallError<bridge::MessengerError>& e) {
  // The error is a variant: only the messenger's own error carries a kind to map, any other
  // alternative is a failure of the call itself.
  if (const auto* m = std::get_if<bridge::MessengerError>(&e))
    return {safetyErrorKindFor(m->kind), m->message};
  return {SafetyErrorKind::network, bridge::errorText(e)};
}

SafetyError safetyErrorFromOpening(const bridge::CallError<MessagingError>& e) {
  return {SafetyErrorKind::network, bridge::errorText(e)};
}

BlockedContact blockedContactFromCore(const bridge::BlockedContact& c) {
  // The core counts milliseconds since the Unix epoch; the result is the same instant in local
  // time.
  return {.userId = c.userId,
          .blockedAt = QDateTime::fromMSecsSinceEpoch(c.blockedAtMs),
          .name = c.name,
          .phone = c.phone};
}

ReportPreviewItem reportPreviewItemFromCore(const bridge::ReportPreviewItem& i) {
  return {.messageId = i.messageId,
          .senderName = i.senderName,
          .outgoing = i.outgoing,
          .sentAt = QDateTime::fromMSecsSinceEpoch(i.sentAtMs),
          .text = i.text,
          .attachmentKind = attachmentKindFromCore(i.attachmentKind)};
}

bridge::ReportRequest reportRequestToCore(const ReportRequest& r) {
  using CoreKind = bridge::WireEnum<bridge::ReportKind>;
  using CoreReason = bridge::WireEnum<bridge::ReportReason>;
  // The target goes over as the caller named it, so it stays empty for a request that names
  // nobody; the peer that `target()` would derive is not filled in.
  return {.chatId = r.chatId,
          .target = r.targetUser,
          .kind = byName<bridge::ReportKind>(r.kind, kKindNames, CoreKind::members),
          .reason = byName<bridge::ReportReason>(r.reason, kReasonNames, CoreReason::members),
          .comment = r.comment,
          .messageIds = r.messageIds,
          .alsoBlock = r.block};
}

std::optional<QString> peerChangedBy(const bridge::MessengerEvent& e) {
  // A chat-changed event for chat "u7" gives "u7"; one for "g:7", one without a chat id and every
  // other kind of event give nothing.
  if (e.kind != bridge::MessengerEventKind::chatChanged || !e.chatId || isGroupChat(*e.chatId)) {
    return std::nullopt;
  }
  return e.chatId;
}

// ---- FakeSafetyRepository -----------------------------------------------------

FakeSafetyRepository::FakeSafetyRepository(MessagesPort* demo,
                                           std::function<QDateTime()> now, QObject* parent)
    : SafetyRepository(parent), _demo(demo), _now(std::move(now)) {
  // The default argument is an empty function, which would throw when called. A caller can pass
  // its own clock to get fixed times.
  if (!_now) _now = [] { return QDateTime::currentDateTime(); };
}

QList<BlockedContact> FakeSafetyRepository::list() const {
  QList<BlockedContact> out;
  for (const auto& [id, at] : _blocked) {
    out.append({.userId = id,
                .blockedAt = at,
                .name = names.contains(id) ? std::optional(names[id]) : std::nullopt,
                .phone = std::nullopt});
  }
  // Latest block first. The stable sort leaves entries with equal times in the order of blocking.
  std::stable_sort(out.begin(), out.end(), [](const BlockedContact& a, const BlockedContact& b) {
    return a.blockedAt > b.blockedAt;
  });
  return out;
}

void FakeSafetyRepository::blocked(SafetyReply<QList<BlockedContact>> done) {
  replyLater(this, done, {list()});
}

void FakeSafetyRepository::refreshBlocked(SafetyReply<QList<BlockedContact>> done) {
  replyLater(this, done, {list()});
}

bool FakeSafetyRepository::holds(const QString& userId) const {
  return std::any_of(_blocked.begin(), _blocked.end(),
                     [&](const auto& b) { return b.first == userId; });
}

bool FakeSafetyRepository::isBlocked(const QString& userId) const {
  return holds(userId);
}

void FakeSafetyRepository::block(const QString& userId, bool blocked) {
  if (!blocked) {
    _blocked.removeIf([&](const auto& b) { return b.first == userId; });
  } else if (!holds(userId)) {
    _blocked.append({userId, _now()});  // blocking again keeps the first time
  }
  // Announced even if nothing changed, as when an unblocked user is unblocked again; listeners
  // compare for themselves.
  announce(userId);
}

void FakeSafetyRepository::setBlocked(const QString& userId, bool blocked,
                                      SafetyReply<QList<BlockedContact>> done) {
  // The change and its announcement happen before this method returns, so `isBlocked` already
  // gives the new answer while the reply is still waiting.
  block(userId, blocked);
  replyLater(this, done, {list()});
}

void FakeSafetyRepository::reportPreview(const ReportRequest& request,
                                         SafetyReply<QList<ReportPreviewItem>> done) {
  // Prepared items win over the demo's messages, but the request's picks still apply to them.
  if (preparedPreviews.contains(request.chatId)) {
    replyLater(this, done, {selectFor(request, preparedPreviews[request.chatId])});
    return;
  }
  if (!_demo) {
    replyLater(this, done, {selectFor(request, {})});
    return;
  }
  // Scans more messages than a preview shows, because some are skipped below. If 30 of 200 are
  // skipped, 170 remain and a report without picks takes the latest 20 of those.
  _demo->listMessages(
      request.chatId, kPreviewScan, std::nullopt,
      guarded<std::vector<ChatMessage>>(
          this, [this, request, done](MessagingResult<std::vector<ChatMessage>> r) {
            QList<ReportPreviewItem> items;
            // A failed read counts as an empty chat, so the caller gets a preview without items
            // and no error.
            for (const auto& m : r.value_or(std::vector<ChatMessage>{})) {
              // System, deleted and view-once messages cannot be part of a report, even when their
              // ids were picked.
              if (m.isSystem() || m.deleted || m.viewOnce) continue;
              items.append({.messageId = m.id,
                            .senderName = m.senderName,
                            .outgoing = m.outgoing,
                            .sentAt = m.sentAt,
                            .text = m.text,
                            .attachmentKind =
                                m.attachment ? std::optional(m.attachment->kind) : std::nullopt});
            }
            // `selectFor` relies on oldest first. The id settles equal times, so the cut to the
            // latest items falls in the same place each time.
            std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
              return a.sentAt != b.sentAt ? a.sentAt < b.sentAt : a.messageId < b.messageId;
            });
            replyLater(this, done, {selectFor(request, items)});
          }));
}

void FakeSafetyRepository::sendReport(const ReportRequest& request, SafetyReply<QString> done) {
  _sent.append(request);
  // A group chat without a named user has no target, so nobody is blocked even if the request asks
  // for it.
  if (const auto target = request.target(); request.block && target) block(*target, true);
  // The number is the count of reports so far, this one included: the first gets "report-1".
  replyLater(this, done, {"report-" + QString::number(_sent.size())});
}

void FakeSafetyRepository::deleteAccount(SafetyReply<SafetyDone> done) {
  // Only counted; the block list and the sent reports stay as they are.
  ++_deletions;
  replyLater(this, done, {SafetyDone{}});
}

void FakeSafetyRepository::dispose() {
  // Stops announcements only. Replies already posted still arrive unless the object is destroyed
  // first.
  _disposed = true;
}

// ---- CoreSafetyRepository -----------------------------------------------------

CoreSafetyRepository::CoreSafetyRepository(MessengerOpening ready, QObject* parent)
    : SafetyRepository(parent), _ready(std::move(ready)) {
  _ready.then(this, [this](const MessengerOpening::Result& r) {
    // `_handle` then stays null, and `isBlocked` goes on answering false.
    if (!r || !*r) return;  // each operation reports the failed opening itself
    _handle = *r;
    // The opening may answer after `dispose`, which has then already run and would not cancel a
    // stream opened now.
    if (_disposed) return;
    _events = _handle->events();
    _events->listen(this, [this](const bridge::MessengerEvent& e) {
      if (const auto peer = peerChangedBy(e)) announce(*peer);
    });
  });
}

CoreSafetyRepository::~CoreSafetyRepository() {
  // Covers an owner that did not dispose. In a destructor the call resolves to this class's own
  // version.
  dispose();
}

void CoreSafetyRepository::dispose() {
  // The holder disposes and then destroys, so this normally runs twice; the second call must do
  // nothing.
  if (_disposed) return;
  // Set before the cancel, so that an event delivered in between is no longer announced.
  _disposed = true;
  if (_events) _events->cancel();
  _events.reset();
}

bool CoreSafetyRepository::isBlocked(const QString& userId) const {
  if (!_handle) return false;
  // Asks the core directly, without a callback. A failed call reads as not blocked.
  const auto r = bridge::safety::isBlocked(*_handle, userId);
  return r && *r;
}

// Each request waits on the opening by itself, so one made early is held until the messenger is
// there instead of being refused. `call` receives the messenger and returns the pending answer;
// `done` gets the value or one of the three errors below.
template <class T, class Call>
void CoreSafetyRepository::ask(SafetyReply<T> done, Call call) {
  _ready.then(this, [this, done, call](const MessengerOpening::Result& r) {
    if (!r) return done(std::unexpected(safetyErrorFromOpening(r.error())));
    // An opening can succeed and still carry no messenger, which must be caught before the
    // dereference below.
    if (!*r) return done(std::unexpected(SafetyError{SafetyErrorKind::network, "no messenger"}));
    call(**r).then(this, [done](const auto& answer) {
      if (!answer) return done(std::unexpected(safetyErrorFrom(answer.error())));
      done(*answer);
    });
  });
}

namespace {
// Turns a reply that wants a list of `To` into one that accepts a list of `From`. Errors pass
// through unchanged, and the items keep their order and number.
template <class To, class From, class F>
SafetyReply<QList<From>> mapped(SafetyReply<QList<To>> done, F convert) {
  return [done, convert](SafetyResult<QList<From>> r) {
    if (!r) return done(std::unexpected(r.error()));
    QList<To> out;
    out.reserve(r->size());
    for (const auto& x : *r) out.append(convert(x));
    done(out);
  };
}
}  // namespace

void CoreSafetyRepository::blocked(SafetyReply<QList<BlockedContact>> done) {
  // `From` appears only in the return type of `mapped`, so it cannot be deduced and both types are
  // written out.
  ask<QList<bridge::BlockedContact>>(
      mapped<BlockedContact, bridge::BlockedContact>(done, blockedContactFromCore),
      [](const bridge::Messenger& m) { return bridge::safety::blockedContacts(m); });
}

void CoreSafetyRepository::refreshBlocked(SafetyReply<QList<BlockedContact>> done) {
  ask<QList<bridge::BlockedContact>>(
      mapped<BlockedContact, bridge::BlockedContact>(done, blockedContactFromCore),
      [](const bridge::Messenger& m) { return bridge::safety::refreshBlockedContacts(m); });
}

void CoreSafetyRepository::setBlocked(const QString& userId, bool blocked,
                                      SafetyReply<QList<BlockedContact>> done) {
  // Nothing is announced here. Watchers learn of the change from a chat-changed event, or from
  // `recompute` when a caller does not want to wait for one.
  ask<QList<bridge::BlockedContact>>(
      mapped<BlockedContact, bridge::BlockedContact>(done, blockedContactFromCore),
      [userId, blocked](const bridge::Messenger& m) {
        return bridge::safety::setBlocked(m, userId, blocked);
      });
}

void CoreSafetyRepository::reportPreview(const ReportRequest& request,
                                         SafetyReply<QList<ReportPreviewItem>> done) {
  ask<QList<bridge::ReportPreviewItem>>(
      mapped<ReportPreviewItem, bridge::ReportPreviewItem>(done, reportPreviewItemFromCore),
      [r = reportRequestToCore(request)](const bridge::Messenger& m) {
        return bridge::safety::reportPreview(m, r);
      });
}

void CoreSafetyRepository::sendReport(const ReportRequest& request, SafetyReply<QString> done) {
  // A wanted block travels inside the report as `alsoBlock`, so no separate `setBlocked` call
  // follows.
  ask<QString>(done, [r = reportRequestToCore(request)](const bridge::Messenger& m) {
    return bridge::safety::sendReport(m, r);
  });
}

void CoreSafetyRepository::deleteAccount(SafetyReply<SafetyDone> done) {
  // The bridge's empty answer is replaced by `SafetyDone`, which keeps the bridge type away from
  // callers.
  ask<bridge::Unit>(
      [done](SafetyResult<bridge::Unit> r) {
        if (!r) return done(std::unexpected(r.error()));
        done(SafetyDone{});
      },
      [](const bridge::Messenger& m) { return bridge::safety::deleteAccount(m); });
}

}  // namespace orlind::app
