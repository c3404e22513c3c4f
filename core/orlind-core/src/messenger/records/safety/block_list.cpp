#include "messenger/records/safety/block_list.h"

#include <algorithm>
#include <unordered_set>

#include "messenger/base/event.h"
#include "messenger/base/shared.h"
#include "messenger/records/groups/group_texts.h"
#include "proto/codec.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::safety {
namespace {

bool group_chat_id(std::string_view id) {
  return id.size() >= 2 && id.starts_with("g:");
}

bool same_list(const v1::BlockList& a, const v1::BlockList& b) {
  return proto::encode(a) == proto::encode(b);
}

}  // namespace

bool blockable(std::string_view user_id, std::string_view own_user_id) {
  return !user_id.empty() && user_id != own_user_id && !group_chat_id(user_id);
}

std::expected<v1::BlockList, store::StoreError> load(store::Store& db) {
  // Asked for every message from a peer: the store keeps the list's bytes in memory until
  // the list is written again.
  auto raw = db.cached_meta(kBlocksKey);
  ORLIND_TRY(raw);
  v1::BlockList list;
  if (!*raw) return list;
  const std::string_view bytes(reinterpret_cast<const char*>((*raw)->data()), (*raw)->size());
  if (!proto::decode_into(list, bytes))
    return std::unexpected(store::StoreError::corrupt("block list"));
  return list;
}

std::expected<void, store::StoreError> save(store::Store& db, const v1::BlockList& list) {
  const std::string bytes = proto::encode(list);
  return db.set_meta(
      kBlocksKey, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size()));
}

std::expected<bool, store::StoreError> is_blocked(store::Store& db, std::string_view user_id) {
  auto list = load(db);
  ORLIND_TRY(list);
  return std::any_of(list->users().begin(), list->users().end(),
                     [&](const v1::BlockedUser& u) { return u.user_id() == user_id; });
}

std::expected<bool, store::StoreError> apply_sync(store::Store& db, std::string_view user_id,
                                                  bool blocked, std::int64_t at_ms) {
  auto list = load(db);
  ORLIND_TRY(list);
  const bool listed = std::any_of(list->users().begin(), list->users().end(),
                                  [&](const v1::BlockedUser& u) { return u.user_id() == user_id; });
  if (blocked == listed) return false;
  if (group_chat_id(user_id)) return false;
  v1::BlockList next;
  next.set_max(list->max());
  if (blocked) {
    auto* first = next.add_users();
    first->set_user_id(std::string(user_id));
    first->set_blocked_at_ms(at_ms);
  }
  for (const auto& u : list->users())
    if (u.user_id() != user_id) *next.add_users() = u;
  ORLIND_TRY(save(db, next));
  return true;
}

std::expected<bool, MessengerError> store_server_list(Shared& shared, const v1::BlockList& list,
                                                      const std::optional<v1::BlockList>& only_if) {
  v1::BlockList previous;
  {
    auto db = shared.db();
    auto old = load(*db);
    ORLIND_TRY_MAP(MessengerError::from, old);
    if (only_if && !same_list(*old, *only_if)) return false;
    ORLIND_TRY_MAP(MessengerError::from, save(*db, list));
    previous = std::move(*old);
  }
  std::unordered_set<std::string> before, after;
  for (const auto& u : previous.users()) before.insert(u.user_id());
  for (const auto& u : list.users()) after.insert(u.user_id());
  for (const auto& id : before)
    if (!after.contains(id)) shared.emit(events::ChatChanged{id});
  for (const auto& id : after)
    if (!before.contains(id)) shared.emit(events::ChatChanged{id});
  return true;
}

std::expected<std::vector<BlockedContact>, store::StoreError> contacts_of(
    store::Store& db, std::string_view own_user_id, const v1::BlockList& list) {
  std::vector<BlockedContact> out;
  out.reserve(static_cast<std::size_t>(list.users_size()));
  for (const auto& u : list.users()) {
    auto row = store::contacts(db).row(u.user_id());
    ORLIND_TRY(row);
    auto name = groups::name_of(db, own_user_id, u.user_id());
    ORLIND_TRY(name);
    out.push_back(BlockedContact{.user_id = u.user_id(),
                                 .blocked_at_ms = u.blocked_at_ms(),
                                 .name = std::move(*name),
                                 .phone = std::move(row->phone)});
  }
  return out;
}

}  // namespace orlind::messenger::safety
