/*
 * Checks that a message without media may go to a chat, then stores it together with the outbox
 * row made from it. `send_text_with` drives the path: input checks first, then one transaction
 * that asks `may_send_to`, takes the chat's timer, builds the message, adds a quote and a sender
 * stub where there are any, and writes both rows. The helpers work on the store passed to them, so
 * they read and fail inside that same transaction. The event and the wake-up follow only once it
 * has succeeded.
 */
#include "messenger/pipelines/outbound/send_text.h"

#include "messenger/base/outgoing_content.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger::outbound {

namespace {

MessengerError storage(const store::StoreError& e) {
  return {MessengerErrorKind::storage, e.message()};
}

// A send's failure inside its transaction; store errors convert, so the transaction can
// report its own failures to begin and commit.
struct Failure {
  MessengerError error;
  // Both constructors stay implicit so that an early return inside the transaction can hand back
  // either error type and have it become a `Failure`.
  Failure(MessengerError e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  Failure(const store::StoreError& e) : error(storage(e)) {}  // NOLINT(google-explicit-constructor)
};

}  // namespace

std::expected<void, MessengerError> may_send_to(store::Store& st, Shared& shared,
                                                const SendServices& services,
                                                const std::string& chat_id) {
  const std::string& own = shared.config().user_id;
  if (proto::is_group_chat_id(chat_id)) {
    bool member = false;
    // A missing `is_member` leaves `member` false, so without that service every group send is
    // refused. The other services are skipped when absent.
    if (services.is_member) {
      auto m = services.is_member(st, chat_id, own);
      ORLIND_TRY_MAP(storage, m);
      member = *m;
    }
    if (!member) return std::unexpected(MessengerError::invalid("not a member of this group"));
    if (services.group_moved) {
      auto moved = services.group_moved(st, chat_id);
      ORLIND_TRY_MAP(storage, moved);
      // Asked only after membership is settled, so an account outside the group gets the
      // membership error even when the group has also moved.
      if (*moved) return std::unexpected(MessengerError::invalid("the group moved to a new chat"));
    }
  } else if (!shared.bot() && chat_id != own && services.trust_held) {
    auto held = services.trust_held(st, chat_id);
    ORLIND_TRY_MAP(storage, held);
    if (*held) {
      return std::unexpected(MessengerError{MessengerErrorKind::verification_broken, chat_id});
    }
  }
  return {};
}

// A `chat_timer` service decides alone when it is set, for groups too. Without it a group gets {0,
// 0} and a direct chat the values in its stored settings.
std::expected<std::pair<std::uint32_t, std::uint32_t>, MessengerError> send_timer(
    store::Store& st, const SendServices& services, const std::string& chat_id) {
  if (services.chat_timer) {
    auto t = services.chat_timer(st, chat_id);
    ORLIND_TRY_MAP(storage, t);
    return *t;
  }
  if (proto::is_group_chat_id(chat_id)) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
  auto settings = store::chats(st).settings(chat_id);
  ORLIND_TRY_MAP(storage, settings);
  return std::pair<std::uint32_t, std::uint32_t>{settings->expires_in, settings->expires_version};
}

std::expected<void, MessengerError> quote_reply(store::Store& st, const std::string& chat_id,
                                                const std::string& reply_to,
                                                store::StoredMessage& m) {
  auto target = store::messages(st).find(reply_to);
  ORLIND_TRY_MAP(storage, target);
  const auto& t = *target;
  // The empty result has to be tested first, since the other conditions read through it. Comparing
  // the peer keeps an id from another chat from being quoted here.
  if (!t || t->peer != chat_id || t->deleted || t->call) {
    return std::unexpected(MessengerError::invalid("reply_to_id is not a message of this chat"));
  }
  if (t->view_once != 0 || t->notice) {
    return std::unexpected(
        MessengerError::invalid("view-once messages and notices cannot be quoted"));
  }
  // `m` is touched only after both checks, so a refused quote leaves it as it was. The quote is
  // built from the target as it is stored at this moment.
  m.reply_to = t->id;
  m.quote = store::StoredQuote::of(*t);
  return {};
}

store::StoredMessage outgoing_message(const Shared& shared, const std::string& id,
                                      const std::string& chat_id,
                                      std::pair<std::uint32_t, std::uint32_t> timer) {
  store::StoredMessage m;
  m.id = id;
  m.peer = chat_id;
  m.outgoing = true;
  m.status = store::MessageStatus::sending;
  m.sent_at = shared.now_ms();
  // The pair is positional: {3600, 4} gives a message that expires in 3600 seconds under timer
  // version 4.
  m.expires_in = timer.first;
  m.timer_version = timer.second;
  return m;
}

std::expected<MessageView, MessengerError> send_text_with(const SendPort& port,
                                                          const TextMessage& in,
                                                          const SendServices& services) {
  if (port.closed && port.closed()) return std::unexpected(MessengerError::closed());
  if (in.chat_id.empty()) return std::unexpected(MessengerError::invalid("peer_user_id is empty"));
  if (util::is_blank(in.text)) return std::unexpected(MessengerError::invalid("text is empty"));
  // The id is made before the transaction and shared by the message row, the outbox row and the
  // returned view.
  const std::string id = util::Uuid::now_v7().to_string();
  Shared& shared = port.shared;
  const std::string own = shared.config().user_id;

  // Filled as the last step of the transaction, so it holds a value whenever `done` does; the
  // dereferences below rely on that.
  std::optional<MessageView> view;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      ORLIND_TRY(may_send_to(st, shared, services, in.chat_id));
      auto timer = send_timer(st, services, in.chat_id);
      ORLIND_TRY(timer);

      store::StoredMessage m = outgoing_message(shared, id, in.chat_id, *timer);
      m.text = in.text;
      m.meeting = in.meeting;
      m.location = in.location;
      m.contact = in.contact;
      m.poll = in.poll;
      m.checklist = in.checklist;
      if (in.reply_to) {
        ORLIND_TRY(quote_reply(st, in.chat_id, *in.reply_to, m));
      }
      std::optional<v1::ProfileUpdate> stub;
      if (services.sender_stub) {
        auto s = services.sender_stub(st);
        ORLIND_TRY_MAP(storage, s);
        stub = std::move(*s);
      }
      // The item is built from `m`, so the content fields and the quote must be set before this
      // line; a later change to `m` would not reach it.
      const store::OutboxItem item = message_outbox_item(m, own, stub);
      ORLIND_TRY_MAP(storage, store::messages(st).insert(m));
      // Both inserts share the transaction: if this one fails, the message row is not kept either,
      // and no message stays in `sending` without a row to send it.
      ORLIND_TRY_MAP(storage, store::outbox(st).insert(m.id, item, false));
      view = MessageView{m.id, m.peer};
      return {};
    });
    if (!done) return std::unexpected(done.error().error);
  }
  // Runs after the block has let go of `db`, so listeners and the woken engine find the committed
  // rows and do not meet this call's hold on the store.
  shared.emit(events::MessageAdded{*view});
  if (port.wake) port.wake();
  return *view;
}

}  // namespace orlind::messenger::outbound
