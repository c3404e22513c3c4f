/*
 * Answers group, receipt and outbox questions from stored rows by handing each one to the group,
 * outbox or table helpers with the caller's store. The group lookups first check that an own user
 * id is known. Group control bodies take a path of their own: they are serialized and appended to
 * a single meta value.
 */
#include "messenger/pipelines/message_view/store_neighbours.h"

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/records/groups/deferred_list.h"
#include "messenger/records/groups/members.h"
#include "messenger/records/outbox/receipts.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {

std::expected<bool, store::StoreError> StoreNeighbours::is_member(store::Store& db,
                                                                 std::string_view chat,
                                                                 std::string_view user) {
  if (own_user_id_.empty()) return false;
  return groups::is_member(db, chat, user);
}

std::expected<std::vector<std::string>, store::StoreError> StoreNeighbours::other_members(
    store::Store& db, std::string_view chat) {
  // The own id is what keeps the account itself out of the result, so without one the answer is an
  // empty list rather than a store read.
  if (own_user_id_.empty()) return std::vector<std::string>{};
  return groups::other_members(db, chat, own_user_id_);
}

std::expected<void, store::StoreError> StoreNeighbours::queue_receipt(
    store::Store& db, std::string_view recipient, std::string_view chat, std::int32_t kind,
    const std::vector<std::string>& message_ids) {
  // Joins a receipt row that still waits for the same recipient, chat and kind.
  return outbound::queue_receipt(db, recipient, chat, kind, message_ids);
}

std::expected<void, store::StoreError> StoreNeighbours::queue_content(store::Store& db,
                                                                      std::string_view chat,
                                                                      const v1::Content& content) {
  return store::outbox(db).insert(
      std::nullopt, outbound::outbox_item(std::string(chat), content, false, false), false);
}

std::expected<bool, store::StoreError> StoreNeighbours::read_receipts_on(store::Store& db) {
  return outbound::read_receipts_on(db);
}

std::expected<void, store::StoreError> StoreNeighbours::defer_group_bodies(
    store::Store& db, std::string_view sender, std::uint32_t device,
    const std::vector<v1::Content>& bodies) {
  // The list is read here and written back whole below, so both steps belong in the caller's one
  // transaction; a change between them would be overwritten. A missing value counts as an empty
  // list.
  auto held = db.meta(kDeferredKey);
  ORLIND_TRY(held);
  std::vector<DeferredBody> added;
  for (const auto& body : bodies)
    added.push_back({std::string(sender), device, body.SerializeAsString()});
  // value_or returns a temporary, which this const reference keeps alive while the view below
  // points into its bytes.
  const store::Bytes& was = held->value_or(store::Bytes{});
  const std::string list = append_deferred(
      std::string_view(reinterpret_cast<const char*>(was.data()), was.size()), std::move(added));
  return db.set_meta(kDeferredKey,
                     std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
}

}  // namespace orlind::messenger::inbound
