// The content dispatch: one opened content becomes store writes, events and follow-up
// work, inside the envelope's transaction.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/base/event.h"
#include "messenger/base/holders.h"
#include "messenger/pipelines/inbound/signals_ahead.h"
#include "messenger/pipelines/message_view/ports.h"
#include "store/store.h"

namespace orlind::v1 {
class Content;
class Envelope;
}  // namespace orlind::v1

namespace orlind::messenger::inbound {

// What the dispatch asks for after the commit.
struct Outputs {
  bool restore_due = false;
  bool own_devices_touched = false;
  bool own_list_resign = false;  // a merged own-device list waits to be signed and sent
  bool expiry_wake = false;
  bool call_window = false;
  bool outbox_due = false;
  bool bot_check = false;
  bool second_profile_request = false;
  std::optional<std::int64_t> profile_request;  // the peer's newer profile time
  std::optional<std::int64_t> own_profile;      // the time of the profile the peer holds
  std::vector<v1::Content> deferred_group;      // group control bodies for the group engine
  std::vector<std::string> folders_to_delete;    // media of messages wiped by this envelope
  std::vector<std::string> auto_download;
  std::vector<std::string> upgrade_download;   // a better quality arrived for these
  std::vector<std::string> group_profile_requests;  // group members known by id only
  std::vector<std::string> invite_refreshes;  // legacy chats whose own invite card is re-posted
  std::vector<std::string> invite_deletes;    // own invite ids no longer used
  std::vector<GroupSignal> signals_ahead;      // group-call signals whose group is not here yet
};

struct DispatchContext {
  const v1::Content& content;
  std::vector<store::StoredButton> buttons;
  bool account_changed = false;
  std::string sender_user;
  std::uint32_t sender_device = 0;
  bool from_peer = true;
  std::vector<std::vector<std::uint8_t>> sender_keys;  // only after an identity change
  std::int64_t message_time = 0;
  std::vector<Event>& events;
  std::string own_user;
  std::vector<std::uint8_t> own_ed25519;
  bool bot = false;
  bool sender_trusted = true;
  std::optional<std::vector<std::uint8_t>> bound_own_key;
  std::uint8_t actor_verdict = 255;
  std::optional<std::string> raw;
  std::uint64_t seq = 0;
  bool seq_new = false;
  const v1::Envelope& envelope;
  std::int64_t server_time_ms = 0;
  Outputs out;
  std::uint32_t own_device = 0;
  std::vector<std::uint8_t> sender_ed25519;  // the sending device's key, when known
};

// The clocks and shared maps the arms use.
struct DispatchEnv {
  Shared& shared;
  Typing& typing;
  Neighbours& neighbours;
  std::int64_t now_ms = 0;
};

// Runs the gates and the arm of the content's body. The caller holds the store lock with
// the transaction open; the first store error is returned.
std::expected<void, EngineError> dispatch(store::Store& db, DispatchEnv& env,
                                          DispatchContext& ctx);

}  // namespace orlind::messenger::inbound
