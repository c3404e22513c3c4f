/*
 * Checks a post, builds its message row and its outbox row, and writes both in one store
 * transaction, so that neither is kept without the other. What can be checked without the
 * transaction is refused first; the thread root and the chat's timer are read inside it, together
 * with the writes that depend on them. The event and the wake come after the commit and outside
 * the store's scope, so a listener hears only of a message that is already stored.
 */
#include "messenger/facade/group_v2_post.h"

#include <utility>

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/facade/messenger.h"
#include "messenger/records/expiry/chat_timer.h"
#include "proto/codec.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger::group_v2_post {

namespace {

// A failure inside the transaction; store errors convert, so the transaction can report its
// own failures to begin and commit.
struct Failure {
  MessengerError error;
  Failure(MessengerError e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
  Failure(const store::StoreError& e)
      : error(MessengerError::from(e)) {}  // NOLINT(google-explicit-constructor)
};

// The content with its chat message's mentions replaced; left as it is when it does not
// decode or holds another body.
void put_mentions(store::OutboxItem& item, const std::vector<std::string>& mentions) {
  // The outbox item already holds encoded bytes, so the mentions can only be changed by decoding,
  // editing and encoding again.
  auto content = proto::decode<v1::Content>(
      std::span<const std::uint8_t>(item.content.data(), item.content.size()));
  if (!content || !content->has_chat_message()) return;
  auto* list = content->mutable_chat_message()->mutable_mentions();
  list->Clear();
  // With 60 mentions given, the first 50 go out in their order and the post is not refused.
  for (std::size_t i = 0; i < mentions.size() && i < kMaxMentions; ++i)
    list->Add()->set_user_id(mentions[i]);
  const std::string bytes = proto::encode(*content);
  item.content.assign(bytes.begin(), bytes.end());
}

}  // namespace

std::expected<MessageView, MessengerError> post(Messenger& m, const Post& in) {
  if (m.closed()) return std::unexpected(MessengerError::closed());
  if (util::trim_white_space(in.text).empty())
    return std::unexpected(MessengerError::invalid("text is empty"));
  auto v2 = m.is_group_v2(in.chat_id);
  ORLIND_TRY(v2);
  if (!*v2) return std::unexpected(MessengerError::invalid("not a v2 group"));

  Shared& shared = *m.shared();
  const std::string own = shared.config().user_id;
  const std::string id = util::Uuid::now_v7().to_string();
  // Set at the end of the transaction and read after it, so it is dereferenced only once the
  // commit has succeeded.
  std::optional<MessageView> view;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      if (in.thread_root) {
        auto root = store::messages(st).find(*in.thread_root);
        ORLIND_TRY(root);
        // The root must be a stored message of this same chat and not itself a comment, which
        // keeps threads one level deep.
        if (!*root || (*root)->peer != in.chat_id || (*root)->thread_root)
          return std::unexpected(MessengerError::invalid("thread_root is not a post of this chat"));
      }
      auto timer = expiry::chat_timer(st, in.chat_id);
      ORLIND_TRY(timer);
      store::StoredMessage msg;
      msg.id = id;
      msg.peer = in.chat_id;
      msg.sender = own;
      msg.outgoing = true;
      msg.status = store::MessageStatus::sending;
      msg.text = in.text;
      msg.sent_at = shared.now_ms();
      msg.expires_in = timer->first;
      msg.timer_version = timer->second;
      msg.thread_root = in.thread_root;
      if (in.topic_id && in.topic_id->size() == kTopicIdChars) msg.topic_id = in.topic_id;
      // The item is built from the message, so the fields above must be set before this line.
      store::OutboxItem item = outbound::message_outbox_item(msg, own, std::nullopt);
      if (!in.mentions.empty()) put_mentions(item, in.mentions);
      ORLIND_TRY(store::messages(st).insert(msg));
      ORLIND_TRY(store::outbox(st).insert(msg.id, item, false));
      view = MessageView{msg.id, msg.peer};
      return {};
    });
    if (!done) return std::unexpected(done.error().error);
  }
  shared.emit(events::MessageAdded{*view});
  m.wake();
  return *view;
}

}  // namespace orlind::messenger::group_v2_post
