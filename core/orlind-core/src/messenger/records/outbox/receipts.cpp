#include "messenger/records/outbox/receipts.h"

#include <algorithm>
#include <optional>
#include <set>

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::outbound {

namespace {

std::optional<v1::Content> decode_content(const store::Bytes& bytes) {
  auto c = proto::decode<v1::Content>(std::span<const std::uint8_t>(bytes));
  if (!c) return std::nullopt;
  return std::move(*c);
}

bool same_conversation(const v1::ConversationRef& a, const v1::ConversationRef& b) {
  if (a.target_case() != b.target_case()) return false;
  switch (a.target_case()) {
    case v1::ConversationRef::kUserId:
      return a.user_id() == b.user_id();
    case v1::ConversationRef::kGroupId:
      return a.group_id() == b.group_id();
    default:
      return true;
  }
}

// What a receipt row answers: its recipient, conversation and kind.
store::KeyedHash receipt_match(store::Store& store, std::string_view peer_user_id,
                               const v1::ConversationRef& conversation, std::int32_t kind) {
  std::string what(peer_user_id);
  what.push_back('\0');
  what += proto::encode(conversation);
  what.push_back('\0');
  what += std::to_string(kind);
  return store::outbox(store).receipt_match(
      std::span(reinterpret_cast<const std::uint8_t*>(what.data()), what.size()));
}

std::expected<void, store::StoreError> insert_new(store::Store& store,
                                                  std::string_view peer_user_id,
                                                  const v1::ConversationRef& conversation,
                                                  std::int32_t kind,
                                                  const std::vector<std::string>& ids) {
  v1::Content body;
  auto& r = *body.mutable_receipt();
  *r.mutable_conversation() = conversation;
  for (const auto& id : ids) r.add_message_ids(id);
  r.set_kind(kind);
  return store::outbox(store).insert_filed_receipt(
      outbox_item(std::string(peer_user_id), body, false, false),
      receipt_match(store, peer_user_id, conversation, kind), ids);
}

// The encoded content that adds `id` to a receipt when appended to its content: a repeated
// field's elements in a later copy of the same message follow those before.
store::Bytes id_part(const std::string& id) {
  v1::Content part;
  part.mutable_receipt()->add_message_ids(id);
  const std::string wire = proto::encode(part);
  return store::Bytes(wire.begin(), wire.end());
}

}  // namespace

std::expected<void, store::StoreError> queue_receipt(store::Store& store,
                                                     std::string_view peer_user_id,
                                                     std::string_view chat_id, std::int32_t kind,
                                                     const std::vector<std::string>& message_ids) {
  if (message_ids.empty()) return {};
  const v1::ConversationRef conversation = proto::conversation_for_chat(chat_id);
  // A filed row takes the ids beside it: nothing is opened or sealed again.
  std::vector<store::Store::ReceiptJoin> parts;
  parts.reserve(message_ids.size());
  for (const auto& id : message_ids) parts.push_back({id, id_part(id)});
  bool unfiled_open = false;
  auto filed = store::outbox(store).join_filed_receipt(
      receipt_match(store, peer_user_id, conversation, kind), parts, kReceiptMaxIds, &unfiled_open);
  ORLIND_TRY(filed);
  if (*filed) return {};
  if (!unfiled_open) return insert_new(store, peer_user_id, conversation, kind, message_ids);
  // Rows written before rows were filed are opened newest first and only until one takes
  // the ids: the newest open row of a busy chat is the one that joins, and older rows stay
  // unread.
  using Visit = store::Store::ReceiptVisit;
  bool joined = false;
  auto visited = store::outbox(store).visit_open_receipts(
      [&](std::int64_t, store::OutboxItem& item) -> std::expected<Visit, store::StoreError> {
        if (item.peer_user_id != peer_user_id || item.sync_own_devices ||
            !item.recipients.empty() || !item.own_keys.empty())
          return Visit::next;
        auto content = decode_content(item.content);
        if (!content || !content->has_receipt()) return Visit::next;
        v1::Receipt& r = *content->mutable_receipt();
        if (r.kind() != kind || !same_conversation(r.conversation(), conversation))
          return Visit::next;
        // A row holds at most kReceiptMaxIds ids and a message brings one or two: looking
        // them up in place costs less than building a set of the row's ids every time.
        std::vector<std::string> fresh;
        for (const auto& id : message_ids) {
          if (std::find(r.message_ids().begin(), r.message_ids().end(), id) !=
                  r.message_ids().end() ||
              std::find(fresh.begin(), fresh.end(), id) != fresh.end())
            continue;
          fresh.push_back(id);
        }
        if (static_cast<std::size_t>(r.message_ids_size()) + fresh.size() > kReceiptMaxIds)
          return Visit::next;
        for (auto& id : fresh) r.add_message_ids(std::move(id));
        const std::string wire = proto::encode(*content);
        item.content.assign(wire.begin(), wire.end());
        joined = true;
        return Visit::write;
      },
      true);
  ORLIND_TRY(visited);
  if (joined) return {};
  return insert_new(store, peer_user_id, conversation, kind, message_ids);
}

std::expected<void, store::StoreError> requeue_joined(store::Store& store,
                                                      const store::OutboxEntry& row) {
  if (!row.low) return {};
  auto current = store::outbox(store).item(row.n);
  ORLIND_TRY(current);
  if (!*current) return {};
  const store::OutboxItem& stored = **current;
  if (stored.content == row.item.content) return {};
  auto now = decode_content(stored.content);
  auto taken = decode_content(row.item.content);
  if (!now || !taken || !now->has_receipt() || !taken->has_receipt()) return {};
  const std::set<std::string> sent(taken->receipt().message_ids().begin(),
                                   taken->receipt().message_ids().end());
  std::vector<std::string> joined;
  for (const auto& id : now->receipt().message_ids())
    if (!sent.contains(id)) joined.push_back(id);
  if (joined.empty()) return {};
  return insert_new(store, stored.peer_user_id, now->receipt().conversation(),
                    now->receipt().kind(), joined);
}

std::expected<bool, store::StoreError> read_receipts_on(store::Store& store) {
  auto value = store.meta("read_receipts");
  ORLIND_TRY(value);
  return !(*value && (*value)->size() == 1 && (**value)[0] == '0');
}

}  // namespace orlind::messenger::outbound
