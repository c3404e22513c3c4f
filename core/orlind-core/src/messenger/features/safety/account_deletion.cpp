/*
 * Works through an account's deletion in a fixed order: collect the recipients, leave the groups,
 * queue the notices, let the outbox drain, ask the service, wipe. The store is held in short
 * scopes only, so leaving groups, waiting and the service call all run without it. A store or
 * service error returns before the wipe, but groups already left and notices already queued are
 * not taken back.
 */
#include "messenger/features/safety/account_deletion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "content.pb.h"
#include "messenger/base/folders.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/records/bots/bots.h"
#include "messenger/records/groups/members.h"
#include "proto/codec.h"
#include "safety.pb.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::safety {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeletePath = "/account/delete";
constexpr std::chrono::milliseconds kOutboxLook{50};

// Looks at the prefix only: "g:" alone passes, "g" does not, and what follows the colon is not
// checked.
bool group_chat_id(std::string_view id) {
  return id.size() >= 2 && id.starts_with("g:");
}

// The notice carries the account_closed mark with its time and also a plain fallback text, and
// each item gets a salt of its own.
store::OutboxItem deleted_notice(std::string peer, std::int64_t at_ms) {
  v1::Content content;
  content.set_version(1);
  content.set_fallback_text(std::string(kDeletedNotice));
  content.set_quiet_if_unknown(false);
  content.mutable_account_closed()->set_at_ms(at_ms);
  store::OutboxItem item;
  item.peer_user_id = std::move(peer);
  const std::string bytes = proto::encode(content);
  item.content.assign(bytes.begin(), bytes.end());
  item.salt = outbound::new_salt();
  return item;
}

// One item is enough to answer. The query is not narrowed to the deletion notices, so other queued
// messages prolong the wait too.
std::expected<bool, MessengerError> outbox_empty(Shared& shared) {
  auto db = shared.db();
  auto first = store::outbox(*db).query(store::OutboxWalk::next_any, 0);
  ORLIND_TRY_MAP(MessengerError::from, first);
  return !first->has_value();
}

}  // namespace

void wipe_files(Shared& shared) {
  const MessengerConfig& config = shared.config();
  // The swap comes before the removals so that the shared store no longer stands on files about to
  // go. If the in-memory store does not open, the old one stays in place and the removals still
  // run.
  auto memory = store::Store::open(
      ":memory:", std::span<const std::uint8_t>(config.store_key.data(), config.store_key.size()));
  if (memory) {
    auto db = shared.db();
    *db = std::move(*memory);
  }
  const fs::path db_file = db_path(config);
  const std::string prefix = db_file.filename().string();
  std::error_code ec;
  // With a store file "a.db" the prefix match also takes "a.db-wal". Each removal has its own
  // error code, because the loop ends as soon as ec is set and one stubborn file must not spare
  // the rest.
  for (fs::directory_iterator it(config.data_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < prefix.size() || !name.starts_with(prefix)) continue;
    std::error_code removed;
    fs::remove(it->path(), removed);
  }
  // remove_all takes a symbolic link away without following it.
  fs::remove_all(media_path(config), ec);
  // Closed before its files are removed. The second name is the first with ".1" appended, as
  // "x.log" and "x.log.1".
  shared.diag().close();
  fs::path log = log_path(config);
  fs::remove(log, ec);
  log += ".1";
  fs::remove(log, ec);
}

std::expected<void, MessengerError> delete_account(const SafetyPort& port,
                                                   const DeletionSteps& steps,
                                                   std::chrono::milliseconds outbox_wait) {
  if (port.is_closed()) return std::unexpected(MessengerError::closed());
  Shared& shared = port.shared;
  if (shared.bot()) return std::unexpected(MessengerError::invalid(std::string(kBotCannotDelete)));
  if (!shared.connected.load()) return std::unexpected(MessengerError::network("not connected"));
  const std::string& own = shared.config().user_id;
  // Who hears of it, decided once: the groups the account is in leave first, then every
  // direct chat but the account's own and its bots (they go with it) gets the notice.
  std::vector<std::string> groups;
  std::vector<std::string> contacts;
  {
    auto db = shared.db();
    auto bots = bots::known_bots(*db);
    ORLIND_TRY_MAP(MessengerError::from, bots);
    auto chats = store::chats(*db).all();
    ORLIND_TRY_MAP(MessengerError::from, chats);
    const auto is_bot = [&](const std::string& peer) {
      return std::ranges::any_of(*bots, [&](const bots::BotInfo& b) { return b.user_id == peer; });
    };
    for (const auto& chat : *chats) {
      if (group_chat_id(chat.peer)) {
        auto member = groups::is_member(*db, chat.peer, own);
        ORLIND_TRY_MAP(MessengerError::from, member);
        if (*member) groups.push_back(chat.peer);
      } else if (!chat.peer.empty() && chat.peer != own && !is_bot(chat.peer)) {
        contacts.push_back(chat.peer);
      }
    }
  }
  // A group that refuses the leave (one of the second generation) changes nothing.
  for (const auto& group : groups) steps.leave_group(group);
  {
    auto db = shared.db();
    const std::int64_t now = shared.now_ms();
    for (const auto& peer : contacts) {
      ORLIND_TRY_MAP(MessengerError::from,
                     store::outbox(*db).insert(std::nullopt, deleted_notice(peer, now), false));
    }
  }
  if (port.wake) port.wake();
  const auto& clock = shared.clock();
  // Taken from the monotonic clock, so a change of the wall clock does not stretch or cut the
  // wait. A wait of 0 gives one look and no sleep. Running out of time is no error: the deletion
  // goes on with whatever is still queued.
  const auto deadline = clock.monotonic() + outbox_wait;
  while (true) {
    auto empty = outbox_empty(shared);
    ORLIND_TRY(std::move(empty));
    if (*empty || clock.monotonic() >= deadline) break;
    std::this_thread::sleep_for(kOutboxLook);
  }
  v1::DeleteAccountRequest request;
  request.set_confirm(true);
  auto deleted = safety_call<v1::AccountDeleted>(port, kDeletePath, request);
  ORLIND_TRY(std::move(deleted));
  steps.wipe_local();
  return {};
}

}  // namespace orlind::messenger::safety
