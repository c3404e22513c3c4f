/*
 * Stores the account group secret and a list of key shares as two JSON rows of the group store,
 * and hands the secret on as a key object. Loading goes through open_value, a parser and a wipe of
 * the text; saving goes through a JSON writer into wiping storage. A missing row and one that
 * doesn't parse look alike to callers, while a store failure comes back as an error.
 * queue_own_share puts the secret in the outbox for the own user, and append_share adds a share to
 * the list and marks the round state as having work to do.
 */
#include "messenger/pipelines/group_engine/agk_records.h"

#include <algorithm>
#include <set>

#include "backup_content.pb.h"
#include "content.pb.h"
#include "json/reader.h"
#include "json/writer.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

constexpr std::string_view kAgk = "agk";
constexpr std::string_view kShares = "agk_shares";

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The writer's text moved into wiping storage, the writer's own buffer wiped.
crypto::SecretBytes finish(json::Writer& w) {
  std::string text = std::move(w).finish().value_or(std::string{});
  text.reserve(kJsonBuffer);
  crypto::SecretBytes out(bytes_of(text));
  crypto::wipe(text.data(), text.capacity());
  return out;
}

// The output is replaced only after a successful read, and the temporary copy is wiped.
bool read_bytes(json::Reader& r, std::string& out) {
  std::vector<std::uint8_t> v;
  if (!r.read_byte_array(v)) return false;
  out.assign(v.begin(), v.end());
  crypto::wipe(v);
  return true;
}

// Appends until the array ends, so an empty array is a valid empty list. On failure the entries
// read so far stay in the output, and the callers discard the whole result.
bool read_key_list(json::Reader& r, std::vector<std::string>& out) {
  if (!r.begin_array()) return false;
  while (true) {
    auto more = r.next_element();
    if (!more) return false;
    if (!*more) return true;
    std::string one;
    if (!read_bytes(r, one)) return false;
    out.push_back(std::move(one));
  }
}

// None has two meanings here: a missing row leaves the failed flag as it was, a store failure sets
// it along with the error. Callers must start with the flag false and test it before they look at
// the result.
std::optional<std::string> open_value(store::Store& store, std::string_view key,
                                      store::StoreError& error, bool& failed) {
  auto v = store::groups(store).get(key);
  if (!v) {
    error = v.error();
    failed = true;
    return std::nullopt;
  }
  if (!*v) return std::nullopt;
  std::string text((*v)->begin(), (*v)->end());
  // The store's buffer holds the same bytes as the text, so it is wiped here; the returned text is
  // the caller's to wipe.
  crypto::wipe(**v);
  return text;
}

// A share stays only if it parses, its secret imports under its serial, and that serial isn't
// behind the newest. With newest at 7, a share of serial 6 goes and one of serial 7 stays.
bool adoptable(const std::string& encoded, std::uint32_t newest) {
  v1::OwnKeyShare s;
  if (!s.ParseFromString(encoded)) return false;
  if (!group_keys::AccountGroupSecret::import(s.x25519_secret(), s.serial())) return false;
  return s.serial() >= newest;
}

}  // namespace

crypto::SecretBytes AgkRecord::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("serial");
  w.integer(serial);
  w.key("secret");
  w.byte_array(secret.view());
  w.key("shared");
  w.begin_array();
  for (const auto& k : shared) w.byte_array(bytes_of(k));
  w.end_array();
  w.key("published");
  w.boolean(published);
  w.end_object();
  return finish(w);
}

// Takes two shapes: the object that to_json writes, and an array of serial, secret, shared keys
// and published flag, in that order, whose last two may be missing. In the object, keys may come
// in any order and unknown ones are skipped, but serial and secret must both be there.
std::optional<AgkRecord> AgkRecord::from_json(std::string_view text) {
  json::Reader r(text);
  AgkRecord out;
  auto kind = r.peek();
  if (!kind) return std::nullopt;
  std::string secret;
  if (*kind == json::Kind::array) {
    if (!r.begin_array()) return std::nullopt;
    auto more = r.next_element();
    if (!more || !*more) return std::nullopt;
    auto serial = r.read_integer<std::uint32_t>();
    if (!serial) return std::nullopt;
    out.serial = *serial;
    more = r.next_element();
    if (!more || !*more || !read_bytes(r, secret)) return std::nullopt;
    more = r.next_element();
    if (!more) return std::nullopt;
    // An array that ends after the secret or after the shared keys leaves the remaining fields as
    // AgkRecord initialises them. A fifth element makes the whole text invalid.
    if (*more) {
      if (!read_key_list(r, out.shared)) return std::nullopt;
      more = r.next_element();
      if (!more) return std::nullopt;
      if (*more) {
        auto published = r.read_bool();
        if (!published) return std::nullopt;
        out.published = *published;
        more = r.next_element();
        if (!more || *more) return std::nullopt;
      }
    }
  } else {
    if (!r.begin_object()) return std::nullopt;
    std::set<std::string> seen;
    std::string key;
    while (true) {
      auto more = r.next_key(key);
      if (!more) return std::nullopt;
      if (!*more) break;
      // insert reports false for a key already in the set, so an object naming serial twice is
      // refused instead of the last value winning.
      if (!seen.insert(key).second) return std::nullopt;
      bool ok = true;
      if (key == "serial") {
        auto serial = r.read_integer<std::uint32_t>();
        ok = serial.has_value();
        if (ok) out.serial = *serial;
      } else if (key == "secret") {
        ok = read_bytes(r, secret);
      } else if (key == "shared") {
        ok = read_key_list(r, out.shared);
      } else if (key == "published") {
        auto published = r.read_bool();
        ok = published.has_value();
        if (ok) out.published = *published;
      } else {
        ok = r.skip_value().has_value();
      }
      if (!ok) return std::nullopt;
    }
    if (!seen.contains("serial") || !seen.contains("secret")) return std::nullopt;
  }
  if (!r.finish()) return std::nullopt;
  out.secret = crypto::SecretBytes::from_text(secret);
  crypto::wipe(secret);
  return out;
}

crypto::SecretBytes shares_to_json(const std::vector<std::string>& shares) {
  json::Writer w;
  w.begin_array();
  for (const auto& s : shares) w.byte_array(bytes_of(s));
  w.end_array();
  return finish(w);
}

std::optional<std::vector<std::string>> shares_from_json(std::string_view text) {
  json::Reader r(text);
  std::vector<std::string> out;
  if (!read_key_list(r, out) || !r.finish()) return std::nullopt;
  return out;
}

std::expected<std::optional<AgkRecord>, store::StoreError> load_agk(store::Store& store) {
  store::StoreError error;
  bool failed = false;
  auto text = open_value(store, kAgk, error, failed);
  if (failed) return std::unexpected(error);
  if (!text) return std::optional<AgkRecord>{};
  auto record = AgkRecord::from_json(*text);
  crypto::wipe(*text);
  return record;
}

std::expected<void, store::StoreError> save_agk(store::Store& store, const AgkRecord& record) {
  // The temporary from to_json lives until the end of the full expression, so the view stays valid
  // for the whole put call.
  return store::groups(store).put(kAgk, record.to_json().view());
}

std::expected<std::vector<std::string>, store::StoreError> load_agk_shares(store::Store& store) {
  store::StoreError error;
  bool failed = false;
  auto text = open_value(store, kShares, error, failed);
  if (failed) return std::unexpected(error);
  if (!text) return std::vector<std::string>{};
  auto shares = shares_from_json(*text);
  crypto::wipe(*text);
  return shares.value_or(std::vector<std::string>{});
}

std::expected<void, store::StoreError> save_agk_shares(store::Store& store,
                                                       const std::vector<std::string>& shares) {
  return store::groups(store).put(kShares, shares_to_json(shares).view());
}

// The import can refuse the stored bytes, so the result must be checked before use.
group_keys::Result<group_keys::AccountGroupSecret> agk_secret_of(const AgkRecord& record) {
  return group_keys::AccountGroupSecret::import(record.secret.as_text(), record.serial);
}

// None stands for no row, a row that doesn't parse, or a secret that the import refuses. Only a
// store failure is returned as an error.
std::expected<std::optional<group_keys::AccountGroupSecret>, EngineError> my_agk(Engine& engine) {
  std::optional<AgkRecord> record;
  {
    auto db = engine.shared().db();
    auto loaded = load_agk(*db);
    ORLIND_TRY_MAP(EngineError, loaded);
    record = std::move(*loaded);
  }
  if (!record) return std::optional<group_keys::AccountGroupSecret>{};
  auto secret = agk_secret_of(*record);
  if (!secret) return std::optional<group_keys::AccountGroupSecret>{};
  return std::optional<group_keys::AccountGroupSecret>(std::move(*secret));
}

std::expected<void, store::StoreError> queue_own_share(store::Store& store,
                                                       const std::string& own_user_id,
                                                       const group_keys::AccountGroupSecret& secret) {
  v1::Content content;
  auto* share = content.mutable_own_key_share();
  share->set_serial(secret.serial());
  share->set_x25519_secret(std::string(secret.secret()));
  // The result is held in a variable so that the secret in the message is wiped whether or not the
  // insert succeeded.
  auto queued = store::outbox(store).insert(
      std::nullopt, outbound::outbox_item(own_user_id, content, false, false), false);
  crypto::wipe(*share->mutable_x25519_secret());
  return queued;
}

// Loads the whole list, prunes it only when it is full, adds the share and writes the list back.
std::expected<void, EngineError> append_share(Engine& engine, Gv2& gv2,
                                              const v1::OwnKeyShare& share) {
  {
    auto db = engine.shared().db();
    auto shares = load_agk_shares(*db);
    ORLIND_TRY_MAP(EngineError, shares);
    std::string encoded = share.SerializeAsString();
    if (shares->size() >= kMaxAgkShares) {
      // Starting from the incoming serial lets a newer share push out older ones: with 7 and 8
      // held and 9 arriving, both are erased. With 7 arriving instead, newest is 8 and only the
      // held 7 goes.
      std::uint32_t newest = share.serial();
      for (const auto& s : *shares) {
        v1::OwnKeyShare held;
        // A held entry that doesn't parse has no say in newest, and adoptable then rejects it.
        if (held.ParseFromString(s)) newest = std::max(newest, held.serial());
      }
      std::erase_if(*shares, [&](const std::string& s) { return !adoptable(s, newest); });
    }
    // Pruning can leave the list full, when the held shares all carry the newest serial; the
    // incoming one is then not added.
    if (shares->size() < kMaxAgkShares) shares->push_back(std::move(encoded));
    crypto::wipe(encoded);
    // The error is looked at only after the loop below, so the loaded shares are wiped on a failed
    // write too.
    auto written = save_agk_shares(*db, *shares);
    for (auto& s : *shares) crypto::wipe(s);
    ORLIND_TRY_MAP(EngineError, written);
  }
  // Reached only once the write has succeeded; an earlier error leaves both flags as they were.
  gv2.agk_settled = false;
  gv2.round_due = true;
  return {};
}

}  // namespace orlind::messenger::group_engine
