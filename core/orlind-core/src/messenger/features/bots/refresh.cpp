// The bot list from the service, asked for by the call interface and kept. The background
// refresh a received message asks for is in bots.cpp, beside the records it saves.
#include <utility>

#include "bot_accounts.pb.h"
#include "messenger/base/event.h"
#include "messenger/base/shared.h"
#include "messenger/features/bots/service.h"
#include "util/expected.h"

namespace orlind::messenger::bots {

void signed_out(Shared& shared, const StopEngine& stop) {
  shared.log_out();
  if (stop) stop();
}

std::expected<std::vector<BotInfo>, MessengerError> list_bots(Shared& shared,
                                                              const StopEngine& stop) {
  auto answer = call_service<v1::BotList>(shared, stop, kListPath, v1::BotList());
  ORLIND_TRY(std::move(answer));
  std::vector<BotInfo> bots = from_wire(*answer);
  auto db = shared.db();
  ORLIND_TRY_MAP(MessengerError::from, save_bots(*db, bots));
  return bots;
}

}  // namespace orlind::messenger::bots
