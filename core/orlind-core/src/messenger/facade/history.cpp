/*
 * Joins the messenger's parts, reached through MessengerParts, to the history, relogin and import
 * features; the store is taken here only to read or delete the kept transfer.
 */
#include "messenger/facade/history.h"

#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/history/job.h"
#include "messenger/features/history/start.h"
#include "messenger/features/relogin/adopt.h"
#include "messenger/features/server_import/check.h"
#include "util/expected.h"

namespace orlind::messenger::facade {

void listen_history(Messenger& m, std::function<void(const history::Status&)> listener) {
  MessengerParts::history(m).listen(std::move(listener));
}

std::expected<std::optional<history::Status>, MessengerError> history_status(Messenger& m) {
  auto db = MessengerParts::shared(m)->db();
  auto job = history::load(*db);
  ORLIND_TRY_MAP(MessengerError::from, job);
  if (!*job) return std::optional<history::Status>();
  return std::optional((*job)->status());
}

std::expected<void, MessengerError> dismiss_history(Messenger& m) {
  Shared& shared = *MessengerParts::shared(m);
  // Carried out of the store's scope, since the cleanup needs the job after its record is gone and
  // the lock is released.
  std::optional<history::Job> job;
  {
    auto db = shared.db();
    auto loaded = history::load(*db);
    ORLIND_TRY_MAP(MessengerError::from, loaded);
    job = std::move(*loaded);
    ORLIND_TRY_MAP(MessengerError::from, db->delete_meta(history::kJobKey));
  }
  // With no transfer kept there is nothing to clean up, but the call still notifies the media part
  // and succeeds, so it can be repeated.
  if (job) history::cleanup(shared, *job);
  MessengerParts::media(m).notify();
  return {};
}

std::expected<relogin::Adopted, MessengerError> adopt_earlier_profiles(Messenger& m) {
  return relogin::adopt(*MessengerParts::shared(m));
}

std::expected<bool, MessengerError> history_import_check(Messenger& m) {
  return server_import::check(*MessengerParts::shared(m), MessengerParts::history(m),
                              MessengerParts::media(m));
}

}  // namespace orlind::messenger::facade
