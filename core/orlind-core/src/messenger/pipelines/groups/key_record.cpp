/*
 * Converts a group's key record between V2Keys and JSON, moves it in and out of the store, and
 * merges the keys of a membership payload into it. load passes the stored bytes to from_json, and
 * save stores what to_json produces. On the reading side a field is known by its index, so the
 * order of a name table, of the pointer array used with it and of the positional form must stay
 * the same. Temporary plain copies of key material are zeroed as soon as they have been converted.
 */
#include "messenger/pipelines/groups/key_record.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <vector>

#include "group_keys.pb.h"
#include "json/reader.h"
#include "json/writer.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_log {

namespace {

using json::Reader;

// The temporary bytes are zeroed whether or not the read succeeded, since a failed read may have
// filled part of them. `out` is assigned on success alone, and the length is not checked here.
bool read_secret(Reader& r, crypto::SecretBytes& out) {
  std::vector<std::uint8_t> bytes;
  const bool good = r.read_byte_array(bytes).has_value();
  if (good) out = crypto::SecretBytes(crypto::ByteView(bytes));
  sodium_memzero(bytes.data(), bytes.size());
  return good;
}

// Members by name (each once, unknown ones skipped) or values by position.
template <std::size_t N, class F>
bool read_fields(Reader& r, const std::array<std::string_view, N>& names, std::array<bool, N>& seen,
                 F&& field) {
  auto kind = r.peek();
  if (!kind) return false;
  // The positional form may stop early: with N = 5, an array of two values fills fields 0 and 1
  // and leaves the others at their defaults.
  if (*kind == json::Kind::array) {
    if (!r.begin_array()) return false;
    for (std::size_t i = 0;; ++i) {
      auto more = r.next_element();
      if (!more) return false;
      if (!*more) return true;
      // The range test must come before the call, because `field` uses the index to pick from a
      // pointer array. One value more than N fails the whole read.
      if (i >= N || !field(i)) return false;
      seen[i] = true;
    }
  }
  if (!r.begin_object()) return false;
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    if (!more) return false;
    if (!*more) return true;
    std::size_t i = 0;
    while (i < N && names[i] != key) ++i;
    if (i == N) {
      if (!r.skip_value()) return false;
      continue;
    }
    // A repeated name fails before its second value is read, so it cannot overwrite the first.
    if (seen[i] || !field(i)) return false;
    seen[i] = true;
  }
}

// Indexes 0 to 3 match the pointer array in from_json; index 4 goes to read_epochs.
constexpr std::array<std::string_view, 5> kTop = {"state_key", "roster_key", "admin_key",
                                                  "invite_key", "epochs"};
constexpr std::array<std::string_view, 6> kEpoch = {"k_e",      "tag",      "hk",
                                                    "csk_seed", "wrap_eph", "from_link"};

bool read_epoch(Reader& r, EpochKeys& e) {
  std::array<bool, 6> seen{};
  crypto::SecretBytes* fields[] = {&e.k_e, &e.tag, &e.hk, &e.csk_seed, &e.wrap_eph};
  const bool good = read_fields(r, kEpoch, seen, [&](std::size_t i) {
    if (i < 5) return read_secret(r, *fields[i]);
    auto b = r.read_bool();
    if (!b) return false;
    e.from_link = *b;
    return true;
  });
  // k_e is the one member an epoch must have, by name or as first value; without it the whole
  // record is refused. to_json writes k_e for every epoch, so an entry that has received no epoch
  // key still carries the member.
  return good && seen[0];
}

bool read_epochs(Reader& r, std::map<std::uint64_t, EpochKeys>& out) {
  if (!r.begin_object()) return false;
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    if (!more) return false;
    if (!*more) return true;
    std::uint64_t epoch = 0;
    // The whole key must be a decimal number that fits 64 bits: "12" gives 12, while "12a" stops
    // early, "-1" does not parse as unsigned, and a larger number sets `ec`.
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), epoch);
    if (key.empty() || ec != std::errc() || end != key.data() + key.size()) return false;
    EpochKeys e;
    if (!read_epoch(r, e)) return false;
    out[epoch] = std::move(e);
  }
}

void write_secret(json::Writer& w, const crypto::SecretBytes& s) {
  w.byte_array(s.view());
}

// Any size other than 32 bytes, including an unset field, counts as absent, so take_membership
// leaves the key it already holds.
bool present(const std::string& field) {
  return field.size() == 32;
}

crypto::SecretBytes secret_of(const std::string& field) {
  return crypto::SecretBytes::from_text(field);
}

}  // namespace

crypto::SecretBytes V2Keys::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("state_key"), write_secret(w, state_key);
  w.key("roster_key"), write_secret(w, roster_key);
  w.key("admin_key"), write_secret(w, admin_key);
  w.key("invite_key"), write_secret(w, invite_key);
  w.key("epochs");
  w.begin_object();
  for (const auto& [epoch, e] : epochs) {
    w.key(std::to_string(epoch));
    w.begin_object();
    w.key("k_e"), write_secret(w, e.k_e);
    w.key("tag"), write_secret(w, e.tag);
    w.key("hk"), write_secret(w, e.hk);
    w.key("csk_seed"), write_secret(w, e.csk_seed);
    w.key("wrap_eph"), write_secret(w, e.wrap_eph);
    w.key("from_link"), w.boolean(e.from_link);
    w.end_object();
  }
  w.end_object();
  w.end_object();
  std::string text = std::move(w).finish().value_or(std::string());
  auto out = crypto::SecretBytes::from_text(text);
  // Zeroed last, once the secret has been built from this string.
  sodium_memzero(text.data(), text.size());
  return out;
}

std::optional<V2Keys> V2Keys::from_json(std::string_view text) {
  Reader r(text);
  V2Keys k;
  std::array<bool, 5> seen{};
  crypto::SecretBytes* fields[] = {&k.state_key, &k.roster_key, &k.admin_key, &k.invite_key};
  // The first failing field ends the read, and the partly filled `k` is dropped in favour of
  // nullopt.
  const bool good = read_fields(r, kTop, seen, [&](std::size_t i) {
    return i < 4 ? read_secret(r, *fields[i]) : read_epochs(r, k.epochs);
  });
  if (!good || !r.finish()) return std::nullopt;
  return k;
}

std::expected<V2Keys, StoreError> V2Keys::load(Store& store, std::string_view chat_id) {
  auto v = store::groups(store).get(name(chat_id));
  ORLIND_TRY(v);
  if (!*v) return V2Keys{};
  const std::string_view text(reinterpret_cast<const char*>((*v)->data()), (*v)->size());
  auto keys = from_json(text);
  // `text` is a view of this buffer, so it can be zeroed only after parsing. Doing so before the
  // check on `keys` covers a corrupt record too.
  sodium_memzero((*v)->data(), (*v)->size());
  if (!keys) return std::unexpected(StoreError::corrupt("gv2 keys"));
  return std::move(*keys);
}

std::expected<void, StoreError> V2Keys::save(Store& store, std::string_view chat_id) const {
  const auto text = to_json();
  return store::groups(store).put(name(chat_id), text.view());
}

void V2Keys::take_membership(const v1::GroupMembership& m, bool link) {
  if (present(m.state_key())) state_key = secret_of(m.state_key());
  if (present(m.roster_key())) roster_key = secret_of(m.roster_key());
  if (present(m.admin_key())) admin_key = secret_of(m.admin_key());
  if (present(m.invite_key())) invite_key = secret_of(m.invite_key());
  // Tag and history key are merged only along with an epoch key; a payload without one leaves both
  // as they were.
  if (present(m.epoch_key())) {
    auto& e = epochs[m.epoch()];
    const auto key = secret_of(m.epoch_key());
    if (!(e.k_e == key && !e.from_link)) e.k_e = key;
    // An epoch that already holds a 32-byte tag does not fall back to link origin. A link payload
    // without a tag marks a new epoch true; a later payload with a tag clears the mark, and
    // another link payload then leaves it false.
    e.from_link = link && e.tag.size() != 32;
    if (present(m.tag_key())) {
      e.tag = secret_of(m.tag_key());
      e.from_link = false;
    }
    if (present(m.history_key())) e.hk = secret_of(m.history_key());
  }
  // These two keys need no epoch key beside them, so they can create an entry whose k_e is still
  // empty. Testing for a key first keeps operator[] from adding an entry with nothing in it, and
  // epoch 0, which protobuf also reports for an unset number, is left out.
  if ((present(m.csk_seed()) || present(m.wrap_eph())) && m.epoch() != 0) {
    auto& e = epochs[m.epoch()];
    if (present(m.csk_seed())) e.csk_seed = secret_of(m.csk_seed());
    if (present(m.wrap_eph())) e.wrap_eph = secret_of(m.wrap_eph());
  }
}

}  // namespace orlind::messenger::group_log
