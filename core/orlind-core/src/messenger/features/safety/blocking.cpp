/*
 * Keeps the local block list in step with the service, which has the last word: a change or a
 * fetch is sent there first, and the whole list it answers is stored. Results for the caller are
 * built from that answer, or from the stored list when no call is wanted. set_blocked also queues
 * a sync message and emits a change event, while refresh_once works without a port and reports
 * nothing.
 */
#include "messenger/features/safety/blocking.h"

#include "content.pb.h"
#include "messenger/base/outgoing_content.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::safety {
namespace {

constexpr std::string_view kListPath = "/blocks/list";
constexpr std::string_view kSetPath = "/blocks/set";

// Builds from the list just answered instead of reading the stored one back. It takes the store
// itself, so callers let go of their own hold first.
std::expected<std::vector<BlockedContact>, MessengerError> contacts_now(Shared& shared,
                                                                        const v1::BlockList& list) {
  auto db = shared.db();
  auto contacts = contacts_of(*db, shared.config().user_id, list);
  ORLIND_TRY_MAP(MessengerError::from, contacts);
  return std::move(*contacts);
}

}  // namespace

std::expected<std::vector<BlockedContact>, MessengerError> set_blocked(const SafetyPort& port,
                                                                       const std::string& user_id,
                                                                       bool blocked) {
  if (port.is_closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  const std::string& own = shared.config().user_id;
  if (!blockable(user_id, own))
    return std::unexpected(MessengerError::invalid(std::string(kNotBlockable)));
  v1::SetBlockedRequest request;
  request.set_user_id(user_id);
  request.set_blocked(blocked);
  auto list = safety_call<v1::BlockList>(port, kSetPath, request);
  ORLIND_TRY(std::move(list));
  // Stored before the sync is queued: when the service refuses the change, the function has
  // already returned and neither this device nor the others record it.
  ORLIND_TRY(store_server_list(shared, *list));
  {
    // The sync is addressed to the own account, and the conversation inside it names the user
    // whose state changed.
    v1::Content body;
    auto& sync = *body.mutable_chat_state_sync();
    *sync.mutable_conversation() = proto::conversation_for_chat(user_id);
    sync.set_blocked(blocked);
    auto db = shared.db();
    ORLIND_TRY_MAP(MessengerError::from,
                   store::outbox(*db).insert(
                       std::nullopt, outbound::outbox_item(own, body, false, false), false));
  }
  // A blocked user no longer shows as typing.
  if (blocked && port.typing) port.typing->in()->erase(user_id);
  shared.emit(events::ChatChanged{user_id});
  if (port.wake) port.wake();
  return contacts_now(shared, *list);
}

std::expected<std::vector<BlockedContact>, MessengerError> refresh(const SafetyPort& port) {
  Shared& shared = port.shared;
  auto list = safety_call<v1::BlockList>(port, kListPath, v1::BlockListRequest());
  ORLIND_TRY(std::move(list));
  ORLIND_TRY(store_server_list(shared, *list));
  return contacts_now(shared, *list);
}

std::expected<std::vector<BlockedContact>, MessengerError> stored_contacts(Shared& shared) {
  auto db = shared.db();
  auto list = load(*db);
  ORLIND_TRY_MAP(MessengerError::from, list);
  auto contacts = contacts_of(*db, shared.config().user_id, *list);
  ORLIND_TRY_MAP(MessengerError::from, contacts);
  return std::move(*contacts);
}

void refresh_once(Shared& shared) {
  // The list as it stood before the request, for store_server_list to compare with. If the user
  // blocks someone while the fetch is under way, the answer may lack that entry, and adopting it
  // would undo the block.
  std::optional<v1::BlockList> before;
  {
    auto db = shared.db();
    auto stored = load(*db);
    if (!stored) return;
    before = std::move(*stored);
  }
  // Called directly and not through safety_call, so a signed-out answer does not log the messenger
  // out here.
  auto list =
      account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
          .post_as<v1::BlockList>(shared.config().device_token, kListPath, v1::BlockListRequest());
  if (!list) return;
  (void)store_server_list(shared, *list, before);
}

}  // namespace orlind::messenger::safety
