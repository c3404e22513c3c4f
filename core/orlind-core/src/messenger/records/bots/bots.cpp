/*
 * Maintains the device's list of known bots as JSON in store meta and refreshes it from the
 * accounts service. A refresh runs on a background thread, which fetches the list, converts it
 * from the wire form, replaces the stored one and then announces each bot's chat as changed.
 * Reading the stored list is all or nothing, and an unreadable list counts as empty. Further
 * helpers read the owner and mode values, limit the buttons taken from a message, and tell from
 * the contact row whether a peer is a bot.
 */
#include "messenger/records/bots/bots.h"

#include <algorithm>
#include <set>
#include <utility>

#include "account/accounts_client.h"
#include "bot_accounts.pb.h"
#include "bots.pb.h"
#include "json/reader.h"
#include "json/writer.h"
#include "messenger/base/event.h"
#include "messenger/base/shared.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::bots {
namespace {

using json::Kind;
using store::StoreError;

// One object of the stored list; none for anything that breaks the form.
std::optional<BotInfo> read_one(json::Reader& r) {
  if (!r.begin_object()) return std::nullopt;
  BotInfo b;
  bool has_user = false, has_name = false, has_created = false;
  std::set<std::string> seen;
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return std::nullopt;
    if (!*more) break;
    // A repeated key makes the object invalid, so no later value can silently replace an earlier
    // one.
    if (!seen.insert(key).second) return std::nullopt;
    // Has three outcomes: nothing for broken input, true for a null that is now consumed, and
    // false for a value the caller still has to read.
    auto nullable = [&]() -> std::optional<bool> {
      auto k = r.peek();
      if (!k) return std::nullopt;
      if (*k != Kind::null) return false;
      if (!r.read_null()) return std::nullopt;
      return true;
    };
    if (key == "user_id" || key == "name" || key == "agent_version") {
      auto s = r.read_string();
      if (!s) return std::nullopt;
      if (key == "user_id") {
        b.user_id = std::move(*s);
        has_user = true;
      } else if (key == "name") {
        b.name = std::move(*s);
        has_name = true;
      } else {
        b.agent_version = std::move(*s);
      }
    } else if (key == "created_at_ms") {
      auto n = r.read_integer<std::int64_t>();
      if (!n) return std::nullopt;
      b.created_at_ms = *n;
      has_created = true;
    } else if (key == "disabled" || key == "online") {
      auto v = r.read_bool();
      if (!v) return std::nullopt;
      (key == "disabled" ? b.disabled : b.online) = *v;
    } else if (key == "provisioner_id") {
      auto null = nullable();
      if (!null) return std::nullopt;
      if (*null) continue;
      auto s = r.read_string();
      if (!s) return std::nullopt;
      // An empty text is treated like null, which matches how from_wire handles an empty
      // provisioner.
      if (!s->empty()) b.provisioner_id = std::move(*s);
    } else if (key == "online_since_ms") {
      auto null = nullable();
      if (!null) return std::nullopt;
      if (*null) continue;
      auto n = r.read_integer<std::int64_t>();
      if (!n) return std::nullopt;
      b.online_since_ms = *n;
    } else if (!r.skip_value()) {
      // Unknown keys are skipped, so a list with additional fields still reads, as long as their
      // values are well formed.
      return std::nullopt;
    }
  }
  // Only these three keys are required; the others keep their defaults when absent. The flags
  // record that a key was present, so an empty name passes.
  if (!has_user || !has_name || !has_created) return std::nullopt;
  return b;
}

}  // namespace

// The online state, its start time and the agent version are left out, so a list that was saved
// and loaded again has the defaults there, even though the reader accepts those keys.
std::string stored_form(const std::vector<BotInfo>& bots) {
  json::Writer w;
  w.begin_array();
  for (const auto& b : bots) {
    w.begin_object();
    w.key("user_id");
    w.string(b.user_id);
    w.key("name");
    w.string(b.name);
    w.key("created_at_ms");
    w.integer(b.created_at_ms);
    w.key("disabled");
    w.boolean(b.disabled);
    w.key("provisioner_id");
    if (b.provisioner_id)
      w.string(*b.provisioner_id);
    else
      w.null();
    w.end_object();
  }
  w.end_array();
  // Only texts, integers and booleans: nothing here can fail.
  return std::move(w).finish().value_or("[]");
}

std::optional<std::vector<BotInfo>> read_stored(std::string_view text) {
  json::Reader r(text);
  if (!r.begin_array()) return std::nullopt;
  std::vector<BotInfo> out;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::nullopt;
    if (!*more) break;
    auto b = read_one(r);
    // One bad object rejects the whole list, so callers never get a part of it.
    if (!b) return std::nullopt;
    out.push_back(std::move(*b));
  }
  if (!r.finish()) return std::nullopt;
  return out;
}

std::expected<std::vector<BotInfo>, StoreError> known_bots(store::Store& db) {
  auto value = db.meta(kBotsKey);
  ORLIND_TRY(std::move(value));
  if (!*value) return std::vector<BotInfo>{};
  const auto& bytes = **value;
  auto read =
      read_stored(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // Only a store failure is reported as an error. Text that does not read gives the same empty
  // list as a missing value.
  return read.value_or(std::vector<BotInfo>{});
}

std::expected<void, StoreError> save_bots(store::Store& db, const std::vector<BotInfo>& bots) {
  const std::string text = stored_form(bots);
  return db.set_meta(
      kBotsKey, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()));
}

// Loads and parses the whole stored list on each call.
std::expected<bool, StoreError> is_known(store::Store& db, std::string_view user_id) {
  auto known = known_bots(db);
  ORLIND_TRY(std::move(known));
  return std::any_of(known->begin(), known->end(),
                     [&](const BotInfo& b) { return b.user_id == user_id; });
}

std::expected<std::optional<std::string>, StoreError> bot_owner(store::Store& db) {
  auto value = db.meta(kOwnerKey);
  ORLIND_TRY(std::move(value));
  if (!*value || (*value)->empty()) return std::optional<std::string>();
  std::string text((*value)->begin(), (*value)->end());
  // A value that is not valid UTF-8 counts as no owner, the same as a missing or empty one.
  if (!util::is_valid_utf8(text)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

std::expected<bool, StoreError> bot_mode(store::Store& db) {
  auto value = db.meta(kModeKey);
  ORLIND_TRY(std::move(value));
  // Only the single byte '1' turns the mode on; a missing value, "0" or "11" all give false.
  return *value && (*value)->size() == 1 && (**value)[0] == '1';
}

BotInfo from_wire(const v1::BotInfo& w) {
  BotInfo b;
  b.user_id = w.user_id();
  b.name = w.name();
  b.created_at_ms = w.created_at_ms();
  // Every status other than 1 counts as enabled, including values this code does not know.
  b.disabled = w.status() == 1;
  if (!w.provisioner_id().empty()) b.provisioner_id = w.provisioner_id();
  b.online = w.online();
  // A start time is taken only from a bot that is online now and only when positive, so after this
  // conversion a set value implies online.
  if (w.online() && w.online_since_ms() > 0) b.online_since_ms = w.online_since_ms();
  b.agent_version = w.agent_version();
  return b;
}

std::vector<BotInfo> from_wire(const v1::BotList& list) {
  std::vector<BotInfo> out;
  out.reserve(static_cast<std::size_t>(list.bots_size()));
  for (const auto& w : list.bots()) out.push_back(from_wire(w));
  return out;
}

std::vector<store::StoredButton> buttons_from_wire(
    const google::protobuf::RepeatedPtrField<v1::BotButton>& wire) {
  std::vector<store::StoredButton> out;
  // The limit applies to the entries looked at, not to those accepted. Skipped entries use up
  // places, and later ones do not move up to fill them.
  const int looked_at = std::min(wire.size(), static_cast<int>(kMaxButtons));
  for (int i = 0; i < looked_at; ++i) {
    const auto& b = wire.Get(i);
    // An id that is too long is refused and not cut, since cutting could make two different ids
    // equal. The label below is only cut.
    if (b.id().empty() || b.id().size() > kMaxButtonIdBytes) continue;
    // The first button with a given id wins, and later ones are dropped.
    if (std::any_of(out.begin(), out.end(),
                    [&](const store::StoredButton& taken) { return taken.id == b.id(); }))
      continue;
    store::StoredButton s;
    s.id = b.id();
    s.label = std::string(util::cut_chars(b.label(), kMaxButtonLabelChars));
    // Clamping before the cast keeps large values from wrapping: 256 becomes 2, where a bare cast
    // would give 0. Negative styles become 0.
    s.style = static_cast<std::uint8_t>(std::clamp(b.style(), 0, 2));
    s.pressed = false;
    out.push_back(std::move(s));
  }
  return out;
}

bool refresh_bots_soon(Shared& shared, Refresher& refresher) {
  {
    std::lock_guard lock(refresher.mutex);
    auto& at = refresher.last;
    const util::MonoTime now = shared.clock().monotonic();
    // The first call finds no earlier time and passes. A clock reading before the stored time is
    // refused like one that comes too soon.
    if (at && (now < *at ||
               std::chrono::duration_cast<std::chrono::seconds>(now - *at) < kRefreshSpacing))
      return false;
    // The time is stored before the request starts, so parallel callers are turned away at once
    // and a failed request uses up the interval as well.
    at = now;
  }
  // The crew is joined at close and before the shared state goes, so the reference outlives
  // the thread. One bounded request; a failure waits for the next bot this device meets.
  return refresher.crew.spawn("orlind-bots", [&shared](std::stop_token) {
    auto answer =
        account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
            .post_as<v1::BotList>(shared.config().device_token, kListPath, v1::BotList());
    if (!answer) return;
    std::vector<BotInfo> bots = from_wire(*answer);
    {
      // The handle lives only in this block, so the new list is saved and the handle released
      // before the events go out. If saving fails, no event is sent.
      auto db = shared.db();
      if (!save_bots(*db, bots)) return;
    }
    // Goes out for every bot in the answer, whether or not its entry changed.
    for (const auto& b : bots) shared.emit(events::ChatChanged{b.user_id});
  });
}

std::function<void(Shared&)> refresh_when_met(std::shared_ptr<Refresher> refresher) {
  // The returned function shares ownership of the refresher, which keeps its mutex and last time
  // alive between calls.
  return [refresher = std::move(refresher)](Shared& shared) {
    (void)refresh_bots_soon(shared, *refresher);
  };
}

std::expected<bool, store::StoreError> is_bot_peer(store::Store& db, std::string_view user_id) {
  auto row = store::contacts(db).row(user_id);
  ORLIND_TRY(std::move(row));
  // Relies on the contact row and not on the stored bot list, so the two can give different
  // answers for the same user.
  return row->bot_seen > 0;
}

}  // namespace orlind::messenger::bots
