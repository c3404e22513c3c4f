// Deleting the account: the account's contacts are told, the service deletes the account and
// only then is the local data wiped (the store file with its companions and the media folder).
// A failure of the deletion call keeps everything local.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "messenger/base/messenger_error.h"
#include "messenger/features/safety/safety_call.h"

namespace orlind::messenger::safety {

inline constexpr std::string_view kDeletedNotice = "This account was deleted.";
inline constexpr std::string_view kBotCannotDelete = "bot accounts cannot delete themselves";

// Puts an empty in-memory store in place of the file-backed one and removes every file of the
// data folder whose name begins with the store file's name, then the media folder and the
// log. The messenger's engine must have stopped. Never fails: each step that fails is passed
// over.
void wipe_files(Shared& shared);

// What the deletion asks of the open messenger around it.
struct DeletionSteps {
  // Leaves the group chat the account is a member of; a refusal changes nothing.
  std::function<void(const std::string& chat_id)> leave_group;
  // Stops the messenger and wipes the local data (wipe_files).
  std::function<void()> wipe_local;
};

// Refuses a bot account and a messenger that is not connected; leaves the groups, queues the
// deletion notice to every one-to-one chat but the own one, waits up to `outbox_wait` for the
// outbox to empty, asks the service to delete the account and then wipes the local data.
std::expected<void, MessengerError> delete_account(
    const SafetyPort& port, const DeletionSteps& steps,
    std::chrono::milliseconds outbox_wait = std::chrono::seconds(20));

}  // namespace orlind::messenger::safety
