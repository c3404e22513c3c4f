// The stored forms of peer records: the JSON sealed into table users. Sessions appear as
// their pickles, each one the compact JSON document of one Olm session.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "crypto/secret_bytes.h"
#include "json/record.h"

namespace orlind::messenger::devices {

// One session's pickle as compact JSON text; wiped when dropped. `own` marks text a session
// just wrote, which is in the writer's form by construction and needs no second look.
struct SessionPickle {
  crypto::SecretBytes json;
  bool own = false;
  bool operator==(const SessionPickle& other) const { return json == other.json; }
};

// A remembered device of an orphaned user: its number and Curve25519 key.
using LeftDevice = std::pair<std::uint32_t, std::vector<std::uint8_t>>;

// The members of the stored forms, in their written order. Declared over the type so that
// the live records (user_record.h) are written in the very same form without a stored copy
// being built first.
template <class D>
constexpr auto stored_device_fields() {
  using json::field;
  return json::fields(
      field("device_id", &D::device_id), field("curve25519", &D::curve25519),
      field("ed25519", &D::ed25519), field("sessions", &D::sessions),
      field("settled", &D::settled).defaulted(), field("unanswered", &D::unanswered).defaulted(),
      field("unanswered_since_ms", &D::unanswered_since_ms).defaulted(),
      field("rekey", &D::rekey).defaulted(), field("rekeyed_at_ms", &D::rekeyed_at_ms).defaulted(),
      field("announced", &D::announced).defaulted(),
      field("inbound_seen", &D::inbound_seen).omit_empty());
}

template <class U>
constexpr auto stored_user_fields() {
  using json::field;
  return json::fields(field("user_id", &U::user_id), field("devices", &U::devices),
                      field("refreshed_at_ms", &U::refreshed_at_ms), field("stale", &U::stale),
                      field("replaced", &U::replaced).defaulted(),
                      field("restore_answered", &U::restore_answered).defaulted(),
                      field("resent", &U::resent).defaulted(),
                      field("orphaned", &U::orphaned).defaulted(),
                      field("left", &U::left).defaulted(), field("gone", &U::gone).defaulted(),
                      field("rekey_epoch", &U::rekey_epoch).defaulted());
}

struct StoredDevice {
  std::uint32_t device_id = 0;
  std::vector<std::uint8_t> curve25519;
  std::vector<std::uint8_t> ed25519;
  std::vector<SessionPickle> sessions;  // newest first
  // Records written before these members existed read as settled and announced.
  bool settled = true;
  std::uint32_t unanswered = 0;
  std::int64_t unanswered_since_ms = 0;
  bool rekey = false;
  std::int64_t rekeyed_at_ms = 0;
  bool announced = true;
  std::vector<std::string> inbound_seen;  // oldest first

  static constexpr auto json_fields() { return stored_device_fields<StoredDevice>(); }
};

struct StoredUser {
  std::string user_id;
  std::vector<StoredDevice> devices;
  std::int64_t refreshed_at_ms = 0;
  bool stale = false;
  std::uint32_t replaced = 0;
  std::uint32_t restore_answered = 0;
  std::uint32_t resent = 0;
  bool orphaned = false;
  std::vector<LeftDevice> left;
  std::vector<StoredDevice> gone;
  // 0 for records from before the key renewal; loading moves them to epoch 1.
  std::uint32_t rekey_epoch = 0;

  static constexpr auto json_fields() { return stored_user_fields<StoredUser>(); }
};

}  // namespace orlind::messenger::devices

namespace orlind::json {

// A pickle is carried as an embedded JSON object: its text is copied value by value, so
// what is stored is always well-formed and compact. Pickles hold only objects, arrays,
// strings, null, booleans and unsigned integers.
template <>
struct Codec<messenger::devices::SessionPickle> {
  static void write(Writer& w, const messenger::devices::SessionPickle& v);
  static std::expected<void, Error> read(Reader& r, messenger::devices::SessionPickle& v);
};

// A left device as the two-element array [device id, key bytes].
template <>
struct Codec<messenger::devices::LeftDevice> {
  static void write(Writer& w, const messenger::devices::LeftDevice& v);
  static std::expected<void, Error> read(Reader& r, messenger::devices::LeftDevice& v);
};

}  // namespace orlind::json
