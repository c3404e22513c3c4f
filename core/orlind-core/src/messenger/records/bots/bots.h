#pragma once
// The account's bots as this device keeps them: the list the service gave last (meta "bots"),
// the owner a bot account serves (meta "bot_owner"), whether this account is itself a bot
// (meta "bot_mode"), the buttons of a received bot message, and the background refresh of
// the list.
//
// The stored list is read wherever the core tells a bot from a person; a value that does not
// read as a whole counts as no bots at all, never as an error, so a damaged value can only
// make bots look like people until the next refresh rewrites it.
//
// Locks: every function that takes a `store::Store&` runs under the caller's store lock. The
// refresh takes the last-refresh lock alone, then the store lock alone, and emits with no
// lock held.
#include <google/protobuf/repeated_ptr_field.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot_accounts.pb.h"
#include "bots.pb.h"
#include "messenger/base/values/bot_info.h"
#include "store/records/message_parts.h"
#include "store/store.h"
#include "util/clock.h"
#include "util/crew.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::bots {

inline constexpr std::string_view kBotsKey = "bots";
inline constexpr std::string_view kOwnerKey = "bot_owner";
inline constexpr std::string_view kModeKey = "bot_mode";
inline constexpr std::string_view kListPath = "/bots/list";
// At most one background refresh starts in any such span of one open messenger.
inline constexpr std::chrono::seconds kRefreshSpacing{60};
inline constexpr std::size_t kMaxButtons = 12;
inline constexpr std::size_t kMaxButtonIdBytes = 64;
inline constexpr std::size_t kMaxButtonLabelChars = 64;

// The stored list; empty when none is stored or the stored value does not read.
std::expected<std::vector<BotInfo>, store::StoreError> known_bots(store::Store& db);
// Replaces the stored list.
std::expected<void, store::StoreError> save_bots(store::Store& db,
                                                 const std::vector<BotInfo>& bots);
// Whether the stored list names `user_id`.
std::expected<bool, store::StoreError> is_known(store::Store& db, std::string_view user_id);

// The stored form: compact JSON, one object of five keys per bot, in list order.
std::string stored_form(const std::vector<BotInfo>& bots);
// The tolerant reading of a stored value: none when it does not read as a whole.
std::optional<std::vector<BotInfo>> read_stored(std::string_view text);

// The owner a bot account serves; none when nothing, an empty value or no UTF-8 text is stored.
std::expected<std::optional<std::string>, store::StoreError> bot_owner(store::Store& db);
// True exactly when the stored value is the one byte "1".
std::expected<bool, store::StoreError> bot_mode(store::Store& db);

BotInfo from_wire(const v1::BotInfo& wire);
std::vector<BotInfo> from_wire(const v1::BotList& list);

// The buttons of a received bot message as they are stored: the first kMaxButtons looked at,
// ids that are empty, too long or repeated skipped, labels cut and styles clamped to 0..2.
std::vector<store::StoredButton> buttons_from_wire(
    const google::protobuf::RepeatedPtrField<v1::BotButton>& wire);

// The background refresh of one open messenger: when the last one started, on the
// monotonic clock (none before the first), and its threads, which close stops and joins
// before the shared record goes.
struct Refresher {
  std::mutex mutex;
  std::optional<util::MonoTime> last;
  util::Crew crew;
};

// Asks for a background refresh of the stored list from the service and returns at once:
// true when one started, false while the last one started less than kRefreshSpacing ago
// (or the clock reads earlier than it). The refresh saves exactly the service's list and
// then tells the application of each bot with a chat-changed event; any failure leaves the
// stored list as it was and reports nothing.
bool refresh_bots_soon(Shared& shared, Refresher& refresher);

// What the engine calls when its inbound meets a bot this device may not know yet: asks
// `refresher` (kept alive by what it returns) for a refresh.
std::function<void(Shared&)> refresh_when_met(std::shared_ptr<Refresher> refresher);

// Whether the user has sent bot messages to this account.
std::expected<bool, store::StoreError> is_bot_peer(store::Store& db, std::string_view user_id);

}  // namespace orlind::messenger::bots
