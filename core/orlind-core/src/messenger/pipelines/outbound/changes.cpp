/*
 * Applies a change to a stored message or to a chat's pin, and records what other devices must be
 * told in the same transaction. Every entry point refuses a closed port first, then checks and
 * writes inside `transaction`, where it also emits its event. The helpers at the top hold the
 * shared checks and return a Step, so the first failure ends the lambda and undoes what it wrote.
 * Variables declared outside the lambda carry its outcome to the work that must wait for the
 * commit: waking the engine, notifying the upload workers and removing media files.
 */
#include "messenger/pipelines/outbound/changes.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "content.pb.h"
#include "messenger/base/folders.h"
#include "messenger/base/media_state.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/poll_votes.h"
#include "messenger/records/backup/state.h"
#include "messenger/records/forward/followers.h"
#include "messenger/records/media/queue.h"
#include "proto/conversation.h"
#include "proto/operation_rules.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger::outbound {

namespace {

MessengerError storage(const store::StoreError& e) {
  return MessengerError::storage(e.message());
}

MessengerError no_such_message() {
  return {MessengerErrorKind::not_found, "no such message"};
}

// A failure inside a change's transaction; store errors convert, so the transaction can
// report its own failures to begin and commit.
struct Failure {
  // Both constructors are implicit so that a step can return std::unexpected of either error type,
  // and ORLIND_TRY can pass a store error on, without naming Failure.
  MessengerError error;
  Failure(MessengerError e) : error(std::move(e)) {}          // NOLINT(google-explicit-constructor)
  Failure(const store::StoreError& e) : error(storage(e)) {}  // NOLINT(google-explicit-constructor)
};

using Step = std::expected<void, Failure>;

// The 16 bytes an item carries for a message id; none when the id is no UUID.
std::optional<std::string> id_bytes(std::string_view id) {
  auto parsed = util::Uuid::parse(id);
  if (!parsed) return std::nullopt;
  const auto b = parsed->bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Only a canonical UUID names a folder under the media folder, so a stored id can never
// point a removal elsewhere.
bool names_media_folder(std::string_view id) {
  // An empty id would name the media folder itself and ".." its parent, and remove_all would then
  // take far more than one message. Comparing the text form as well refuses any other spelling
  // that `parse` may accept.
  auto parsed = util::Uuid::parse(id);
  return parsed && parsed->to_string() == id;
}

Step require_member(store::Store& st, const SendServices& services, const std::string& chat,
                    const std::string& own) {
  // A chat that is no group passes without a lookup. In a group the answer starts as no, so a
  // caller that gives no `is_member` service, as with the default SendServices, is refused.
  if (!proto::is_group_chat_id(chat)) return {};
  bool member = false;
  if (services.is_member) {
    auto m = services.is_member(st, chat, own);
    ORLIND_TRY(m);
    member = *m;
  }
  if (!member) return std::unexpected(MessengerError::invalid("not a member of this group"));
  return {};
}

// Lines that are no person's content.
bool is_system_line(const store::StoredMessage& m) {
  return m.system.has_value() || m.call.has_value() || m.notice.has_value();
}

Step queue(store::Store& st, std::string recipient, const v1::Content& body, bool sync_own) {
  // The row gets no message id, unlike the one `retry` inserts, because it carries a change and
  // not the message itself. `sync_own` is true for items to a chat and false when the recipient is
  // already the own account.
  auto r = store::outbox(st).insert(
      std::nullopt, outbox_item(std::move(recipient), body, sync_own, false), false);
  ORLIND_TRY(r);
  return {};
}

std::expected<store::StoredMessage, Failure> load(store::Store& st, std::string_view id) {
  // Keeps two failures apart: a read error goes on as a storage error, while a good read that
  // finds no row becomes not_found.
  auto found = store::messages(st).find(id);
  ORLIND_TRY(found);
  if (!*found) return std::unexpected(no_such_message());
  return std::move(**found);
}

// Refuses a change of the kind of card, or a card where the message has none.
template <class T>
Step same_kind(const std::optional<T>& stored, const std::optional<T>& given, const char* what) {
  // Compares presence only, not content. A stored poll and a given poll pass even when they
  // differ, while a poll on just one side fails, whichever side it is.
  if (stored.has_value() != given.has_value())
    return std::unexpected(MessengerError::invalid(std::string(what) + " changes only as a whole"));
  return {};
}

Step check_edit(const store::StoredMessage& m) {
  if (!m.outgoing || m.deleted || m.call || m.notice)
    return std::unexpected(MessengerError::invalid("only own messages can be edited"));
  if (m.view_once != 0)
    return std::unexpected(MessengerError::invalid("view-once messages cannot be edited"));
  return {};
}

Step check_kinds(const store::StoredMessage& m, const EditContent& c) {
  // After a pass, each of the four cards below is either present on both sides or absent on both.
  // `edit_with` relies on this when it reads `m->poll` because a poll was given.
  if (m.contact) return std::unexpected(MessengerError::invalid("a contact card cannot be edited"));
  if (auto r = same_kind(m.meeting, c.meeting, "a meeting card"); !r) return r;
  if (auto r = same_kind(m.location, c.location, "a location"); !r) return r;
  if (auto r = same_kind(m.poll, c.poll, "a poll"); !r) return r;
  return same_kind(m.checklist, c.checklist, "a checklist");
}

// The text message with its card, as the Edit item carries it.
v1::Text edited_text(const store::StoredMessage& m, std::string_view own) {
  // Builds the message's full content and takes only the Text out of it, so a card is encoded in
  // an edit just as in the message. Content of another type falls back to the bare text without a
  // card.
  v1::Content content = message_content(m, own, std::nullopt);
  if (content.has_chat_message()) return content.chat_message().text();
  if (content.has_bot_message()) return content.bot_message().message().text();
  v1::Text t;
  t.set_text(m.text);
  return t;
}

// Runs `op` as one transaction; the events it emitted reach listeners after the commit.
template <class Op>
std::expected<void, MessengerError> transaction(Shared& shared, Op&& op) {
  auto db = shared.db();
  // An error from `op` rolls back all its writes, so a step may still refuse after it has written
  // something; `delete_message` does so when the id is no UUID. `op` must work through the `st` it
  // is given. The Failure wrapper comes off here, and callers see a plain MessengerError.
  auto done = db->atomically([&](store::Store& st) -> Step { return op(st); });
  if (!done) return std::unexpected(done.error().error);
  return {};
}

}  // namespace

std::expected<void, MessengerError> edit_with(const SendPort& port, std::string_view message_id,
                                              std::string_view text, const EditContent& content,
                                              const SendServices& services) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  if (util::is_blank(text)) return std::unexpected(MessengerError::invalid("text is empty"));
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;
  const std::int64_t now = shared.now_ms();
  // Set as the last act of the lambda, so it stays false when the edit equals the stored message,
  // and the engine is then not woken.
  bool changed = false;
  auto done = transaction(shared, [&](store::Store& st) -> Step {
    auto m = load(st, message_id);
    ORLIND_TRY(m);
    if (auto r = check_edit(*m); !r) return r;
    if (auto r = require_member(st, services, m->peer, own); !r) return r;
    if (auto r = check_kinds(*m, content); !r) return r;
    // Comes after the checks, so a call on a message that cannot be edited fails even when nothing
    // would change.
    if (m->text == text && m->meeting == content.meeting && m->location == content.location &&
        m->poll == content.poll && m->checklist == content.checklist)
      return {};
    auto raw = id_bytes(m->id);
    if (!raw) return std::unexpected(MessengerError::invalid("message id"));
    m->text = std::string(text);
    m->meeting = content.meeting;
    m->location = content.location;
    // Must be worked out before the next line overwrites the stored poll. Only the step from open
    // to closed counts: stored open and given closed stamps `now`, while closed on both sides
    // keeps the closing time that `content` brings.
    const bool closing = content.poll && content.poll->closed && !m->poll->closed;
    m->poll = content.poll;
    // The close keeps its time, which ends the votes that count.
    if (closing) m->poll->closed_at_ms = now;
    m->checklist = content.checklist;
    // Holds even when the clock has gone back: with `now` at 1000 and a stored edit time of 1500,
    // the result is still above 1500.
    m->edited_at = proto::next_change_time_ms(now, m->edited_at);
    ORLIND_TRY(store::messages(st).rewrite(*m));
    // Built from `m` after its fields were replaced, so the item carries the whole new text and
    // card and not a difference.
    v1::Content body;
    auto& edit = *body.mutable_edit();
    edit.set_message_id(*raw);
    *edit.mutable_conversation() = proto::conversation_for_chat(m->peer);
    *edit.mutable_new_text() = edited_text(*m, own);
    edit.set_edited_at_ms(*m->edited_at);
    if (auto r = queue(st, m->peer, body, true); !r) return r;
    shared.emit(events::MessageUpdated{MessageView{m->id, m->peer}});
    changed = true;
    return {};
  });
  if (!done) return done;
  if (changed && port.wake) port.wake();
  return {};
}

std::expected<void, MessengerError> react(const SendPort& port, std::string_view message_id,
                                          std::optional<std::string_view> emoji,
                                          const SendServices& services) {
  std::optional<std::string> wanted;
  if (emoji) {
    // The length is taken after trimming and in characters, not bytes: 16 characters with spaces
    // around them pass, 17 do not. Blank input leaves `wanted` unset, which from here on means
    // removal.
    const auto trimmed = util::trim_white_space(*emoji);
    if (util::count_chars(trimmed) > kMaxEmojiChars)
      return std::unexpected(MessengerError::invalid("not an emoji"));
    if (!trimmed.empty()) wanted = std::string(trimmed);
  }
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;
  const std::int64_t now = shared.now_ms();
  bool changed = false;
  auto done = transaction(shared, [&](store::Store& st) -> Step {
    auto m = load(st, message_id);
    ORLIND_TRY(m);
    if (m->deleted || is_system_line(*m))
      return std::unexpected(MessengerError::invalid("message is deleted"));
    if (m->view_once != 0)
      return std::unexpected(MessengerError::invalid("view-once messages get no reactions"));
    if (auto r = require_member(st, services, m->peer, own); !r) return r;
    auto raw = id_bytes(m->id);
    if (!raw) return std::unexpected(MessengerError::invalid("message id"));
    // A view into `wanted`, which is declared outside the lambda and so outlives each use here.
    std::optional<std::string_view> set;
    if (wanted) set = *wanted;
    // Asked before anything is stored, with the reaction as it would become and the same `now`
    // that is stored with it.
    auto open = polls::takes_reaction(st, *m, own, set, now);
    ORLIND_TRY(open);
    if (!*open) return std::unexpected(MessengerError::invalid("the poll is closed"));
    auto moved = store::reactions(st).set(m->id, own, set, now);
    ORLIND_TRY(moved);
    // When the store reports no change, the call succeeds without an item, an event or a wake.
    if (!*moved) return {};
    v1::Content body;
    auto& reaction = *body.mutable_reaction();
    reaction.set_message_id(*raw);
    *reaction.mutable_conversation() = proto::conversation_for_chat(m->peer);
    // An empty string carries the removal; the item gets no other sign of it.
    reaction.set_emoji(wanted.value_or(std::string()));
    if (auto r = queue(st, m->peer, body, true); !r) return r;
    shared.emit(events::MessageUpdated{MessageView{m->id, m->peer}});
    changed = true;
    return {};
  });
  if (!done) return done;
  if (changed && port.wake) port.wake();
  return {};
}

std::expected<void, MessengerError> delete_message(const SendPort& port,
                                                   std::string_view message_id, bool for_everyone,
                                                   const SendServices& services) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;
  // Taken from the stored row, not from the argument, and kept for the folder removal after the
  // commit. It is still empty if `load` fails, but then the function returns before using it.
  std::string id;
  auto done = transaction(shared, [&](store::Store& st) -> Step {
    auto m = load(st, message_id);
    ORLIND_TRY(m);
    id = m->id;
    // Not refused at once, because the two kinds of deletion treat a bad id differently: for
    // everyone it is an error, for this account alone the message still goes and only the item is
    // left out.
    const auto raw = id_bytes(m->id);
    v1::Content body;
    auto& del = *body.mutable_delete_();
    if (raw) del.set_message_id(*raw);
    *del.mutable_conversation() = proto::conversation_for_chat(m->peer);
    del.set_for_everyone(for_everyone);
    if (for_everyone) {
      if (!m->outgoing || is_system_line(*m))
        return std::unexpected(
            MessengerError::invalid("only own messages can be deleted for everyone"));
      if (auto r = require_member(st, services, m->peer, own); !r) return r;
      // A copy still waiting in the outbox must not go out once the message is deleted, so it is
      // taken out before the deletion's own item is queued.
      ORLIND_TRY(store::outbox(st).remove_unsent(m->id));
      // Forwards that waited for this message's uploads now upload their own copies.
      ORLIND_TRY(forward::hand_over(st, *m));
      auto tomb = store::messages(st).mark_deleted(m->id);
      ORLIND_TRY(tomb);
      // If nothing was marked, the call ends well without queueing a deletion. The id check that
      // follows comes after the mark, yet its error still undoes the mark by rolling back.
      if (!*tomb) return {};
      if (!raw) return std::unexpected(MessengerError::invalid("message id"));
      if (auto r = queue(st, m->peer, body, true); !r) return r;
      shared.emit(events::MessageUpdated{MessageView{m->id, m->peer}});
      return {};
    }
    ORLIND_TRY(forward::hand_over(st, *m));
    // `remove` hands back the row it took out, and that row decides whether the backup is
    // concerned. The result of `allow_shrink` is dropped on purpose of the cast, so a failure
    // there does not stop the deletion.
    auto gone = store::messages(st).remove(m->id);
    ORLIND_TRY(gone);
    // The next backup may hold less than the last one: the person removed it.
    if (*gone && store::is_exportable(**gone)) (void)backup::allow_shrink(st);
    if (m->outgoing) ORLIND_TRY(store::outbox(st).remove_unsent(m->id));
    // Only the own other devices learn of it; an id that is no UUID stays on this device.
    if (raw)
      if (auto r = queue(st, own, body, false); !r) return r;
    shared.emit(events::MessageRemoved{m->id, m->peer});
    return {};
  });
  if (!done) return done;
  // Waits for the commit because a rollback could bring back the row but not the files. A failed
  // removal is ignored, as the deletion itself is already stored.
  if (names_media_folder(id) && !shared.config().data_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(media_path(shared.config()) / id, ignored);
  }
  if (port.wake) port.wake();
  return {};
}

std::expected<void, MessengerError> pin_message(const SendPort& port, std::string_view chat_id,
                                                std::optional<std::string_view> message_id,
                                                const SendServices& services) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  if (chat_id.empty()) return std::unexpected(MessengerError::invalid("chat is empty"));
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;
  const std::string chat(chat_id);
  const std::int64_t now = shared.now_ms();
  bool changed = false;
  auto done = transaction(shared, [&](store::Store& st) -> Step {
    if (auto r = require_member(st, services, chat, own); !r) return r;
    std::string raw;  // empty: unpin
    if (message_id) {
      // Uses `find` and not `load`, so an unknown message and one from another chat give the same
      // error instead of not_found for the first.
      auto found = store::messages(st).find(*message_id);
      ORLIND_TRY(found);
      if (!*found || (*found)->peer != chat)
        return std::unexpected(MessengerError::invalid("not a message of this chat"));
      const auto& m = **found;
      if (m.deleted || m.view_once != 0 || is_system_line(m))
        return std::unexpected(MessengerError::invalid("this message cannot be pinned"));
      auto bytes = id_bytes(m.id);
      if (!bytes) return std::unexpected(MessengerError::invalid("message id"));
      raw = std::move(*bytes);
    }
    auto pin = store::chats(st).pin(chat);
    ORLIND_TRY(pin);
    // A chat with no pin record and one whose record holds an empty message id both read as the
    // empty string, so unpinning twice writes and sends nothing the second time.
    const std::string current = *pin ? (*pin)->message_id : std::string();
    const std::string wanted = message_id ? std::string(*message_id) : std::string();
    if (current == wanted) return {};
    std::optional<std::int64_t> previous;
    if (*pin) previous = (*pin)->at_ms;
    // An unpin stores a record with an empty message id rather than dropping the record, so its
    // time remains the floor for the next change. If the pin was set at 2000 and the clock now
    // says 1900, the unpin still gets a time above 2000, and a later pin one above that.
    const store::StoredPin next{wanted, proto::next_change_time_ms(now, previous), own};
    ORLIND_TRY(store::chats(st).ensure(chat));
    ORLIND_TRY(store::chats(st).set_pin(chat, next));
    v1::Content body;
    auto& p = *body.mutable_pin_message();
    *p.mutable_conversation() = proto::conversation_for_chat(chat);
    p.set_message_id(raw);
    p.set_changed_at_ms(next.at_ms);
    if (auto r = queue(st, chat, body, true); !r) return r;
    shared.emit(events::ChatChanged{chat});
    changed = true;
    return {};
  });
  if (!done) return done;
  if (changed && port.wake) port.wake();
  return {};
}

std::expected<void, MessengerError> retry(const SendPort& port, std::string_view message_id,
                                          const SendServices& services) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;
  const std::int64_t now = shared.now_ms();
  bool requeued = false;
  auto done = transaction(shared, [&](store::Store& st) -> Step {
    auto m = load(st, message_id);
    ORLIND_TRY(m);
    if (!m->outgoing)
      return std::unexpected(MessengerError::invalid("only outgoing messages can be retried"));
    // Succeeds without a change. A second retry right after the first ends here, since the first
    // has set the status to sending.
    if (m->status != store::MessageStatus::failed || m->deleted) return {};
    // There are three ways back to sending. A row still in the outbox gets a fresh clock, an
    // attachment not yet posted goes back to the upload queue with no outbox row written here, and
    // anything else gets a new row built from the stored message.
    auto has_row = store::outbox(st).has_message(m->id);
    ORLIND_TRY(has_row);
    if (*has_row) {
      // The give-up period counts from now again.
      ORLIND_TRY(store::outbox(st).restart_clock(m->id, now));
    } else {
      if (!id_bytes(m->id)) return std::unexpected(MessengerError::invalid("message id"));
      if (m->attachment && !m->attachment->posted) {
        // The upload workers send the message once its upload is done.
        ORLIND_TRY(media::requeue_uploads(st, *m));
        requeued = true;
        auto moved = store::messages(st).set_status(m->id, store::MessageStatus::sending);
        ORLIND_TRY(moved);
        if (*moved)
          shared.emit(events::MessageStatusChanged{
              m->id, m->peer, store::status_code(store::MessageStatus::sending)});
        return {};
      }
      // Stays unset when the caller gives no `sender_stub` service, and the message is then built
      // without one.
      std::optional<v1::ProfileUpdate> stub;
      if (services.sender_stub) {
        auto s = services.sender_stub(st);
        ORLIND_TRY(s);
        stub = std::move(*s);
      }
      ORLIND_TRY(store::outbox(st).insert(m->id, message_outbox_item(*m, own, stub), false));
      // Counted from the old send time, the new row would be given up at once.
      ORLIND_TRY(store::outbox(st).restart_clock(m->id, now));
    }
    // Reached by the two ways that have an outbox row; the upload way has set the status and
    // returned. The event is sent only if the status really moved.
    auto moved = store::messages(st).set_status(m->id, store::MessageStatus::sending);
    ORLIND_TRY(moved);
    if (*moved)
      shared.emit(events::MessageStatusChanged{m->id, m->peer,
                                               store::status_code(store::MessageStatus::sending)});
    return {};
  });
  if (!done) return done;
  // Notified after the commit, since a worker woken earlier could look before the requeued uploads
  // are visible.
  if (requeued) port.media.notify();
  if (port.wake) port.wake();
  return {};
}

}  // namespace orlind::messenger::outbound
