// The bot list from the service: asked for by the call interface (and kept), or refreshed in
// the background when a message shows a bot this device does not know yet.
#include <utility>

#include "bot_accounts.pb.h"
#include "messenger/bots/service.h"
#include "messenger/event.h"
#include "messenger/messenger.h"
#include "messenger/shared.h"

namespace orlind::messenger::bots {

void signed_out(Shared& shared, const StopEngine& stop) {
  shared.log_out();
  if (stop) stop();
}

std::expected<std::vector<BotInfo>, MessengerError> list_bots(Shared& shared,
                                                              const StopEngine& stop) {
  auto answer = call_service<v1::BotList>(shared, stop, kListPath, v1::BotList());
  if (!answer) return std::unexpected(std::move(answer.error()));
  std::vector<BotInfo> bots = from_wire(*answer);
  auto db = shared.db();
  if (auto saved = save_bots(*db, bots); !saved)
    return std::unexpected(MessengerError::from(saved.error()));
  return bots;
}

bool refresh_bots_soon(Shared& shared) {
  {
    auto at = shared.bots_refreshed_at();
    const util::MonoTime now = shared.clock().monotonic();
    if (*at && (now < **at ||
                std::chrono::duration_cast<std::chrono::seconds>(now - **at) < kRefreshSpacing))
      return false;
    *at = now;
  }
  // The crew is joined at close and before the shared state goes, so the reference outlives
  // the thread. One bounded request; a failure waits for the next bot this device meets.
  return shared.bots_crew().spawn("orlind-bots", [&shared](std::stop_token) {
    auto answer = account::accounts::AccountsClient::create(shared.server_url())
                      .post_as<v1::BotList>(shared.config().device_token, kListPath, v1::BotList());
    if (!answer) return;
    std::vector<BotInfo> bots = from_wire(*answer);
    {
      auto db = shared.db();
      if (!save_bots(*db, bots)) return;
    }
    for (const auto& b : bots) shared.emit(events::ChatChanged{b.user_id});
  });
}

}  // namespace orlind::messenger::bots

namespace orlind::messenger {

std::expected<std::vector<bots::BotInfo>, MessengerError> Messenger::list_bots() {
  return bots::list_bots(*shared(), [this] { (void)post(commands::Stop{}); });
}

}  // namespace orlind::messenger
