/*
 * Keeps one pinned key per user as a JSON row in the group store and decides whether a newly seen
 * key may take its place. Loading and saving go through parse_pin and pin_json and wipe the text
 * in between. The decision in pin_allows touches no storage, and save_pin doesn't consult it, so a
 * caller has to load, ask and then save.
 */
#include "messenger/pipelines/group_engine/agk_pins.h"

#include <sodium.h>

#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "messenger/pipelines/groups/group_keys.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
}

}  // namespace

std::string pin_name(std::string_view user_id) {
  return "agkpin:" + std::string(user_id);
}

std::string pin_json(const AgkPin& pin) {
  json::Writer w;
  w.begin_array();
  w.integer(pin.serial);
  w.byte_array(bytes_of(pin.x25519));
  w.byte_array(bytes_of(pin.signer));
  w.end_array();
  return std::move(w).finish().value_or(std::string{});
}

std::optional<AgkPin> parse_pin(std::string_view text) {
  json::Reader r(text);
  AgkPin pin;
  std::vector<std::uint8_t> x, signer;
  // A read error counts as a missing element, so short and malformed arrays both end in none.
  auto element = [&r]() { return r.next_element().value_or(false); };
  if (!r.begin_array() || !element()) return std::nullopt;
  auto serial = r.read_integer<std::uint32_t>();
  if (!serial || !element() || !r.read_byte_array(x) || !element() || !r.read_byte_array(signer))
    return std::nullopt;
  auto more = r.next_element();
  if (!more || *more || !r.finish() || x.size() != 32) return std::nullopt;
  pin.serial = *serial;
  pin.x25519.assign(x.begin(), x.end());
  pin.signer.assign(signer.begin(), signer.end());
  return pin;
}

bool pin_allows(const std::optional<AgkPin>& pin, std::uint32_t serial, std::string_view x25519,
                const std::function<bool(std::string_view)>& trusted) {
  if (!pin) return true;
  if (serial == pin->serial && group_keys::ct_eq(x25519, pin->x25519)) return true;
  if (serial < pin->serial) return false;
  // Lower serials have already left, so the unsigned subtraction cannot wrap. With a pin at serial
  // 5, serial 1029 is a step of 1024 and passes, while 1030 is refused.
  if (serial - pin->serial > kMaxSerialStep) return false;
  // Only a different key under the same serial gets this far. A pin without a signer is kept, and
  // trusted isn't asked.
  if (serial == pin->serial) return !pin->signer.empty() && !trusted(pin->signer);
  return true;
}

std::expected<std::optional<AgkPin>, store::StoreError> load_pin(store::Store& store,
                                                                 std::string_view user_id) {
  auto row = store::groups(store).get(pin_name(user_id));
  ORLIND_TRY(row);
  if (!*row) return std::optional<AgkPin>{};
  std::string text((*row)->begin(), (*row)->end());
  auto pin = parse_pin(text);
  wipe(text);
  return pin;
}

std::expected<void, store::StoreError> save_pin(store::Store& store, std::string_view user_id,
                                                const AgkPin& pin) {
  std::string text = pin_json(pin);
  auto done = store::groups(store).put(pin_name(user_id), bytes_of(text));
  wipe(text);
  return done;
}

}  // namespace orlind::messenger::group_engine
