/*
 * Keeps the waiting copies as one JSON array in a single meta value, read and rewritten as a
 * whole. Adding prunes expired entries, filters the new copies and evicts from the front to stay
 * within the limits. Releasing sorts the entries by the signed own-device list into those that
 * stay, those that go to the outbox and those that are dropped. New copies are appended at the end
 * and the order is kept throughout, which eviction of the oldest relies on.
 */
#include "messenger/pipelines/devices/own_hold.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>

#include "json/record.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::own_hold {

namespace {

// Byte strings of the stored form are standard base64 text, not arrays of numbers.
struct Base64 {
  // Wrapped in a type of its own so that the Codec below applies to these fields and not to every
  // Bytes value.
  Bytes bytes;
};

struct Row {
  std::uint32_t device = 0;
  Base64 ed25519;
  Base64 envelope_id;
  Base64 content;
  std::int64_t held_ms = 0;

  static constexpr auto json_fields() {
    using json::field;
    // The quoted names are the keys of the stored JSON; a renamed one no longer matches what
    // earlier saves wrote.
    return json::fields(field("device", &Row::device), field("ed25519", &Row::ed25519),
                        field("envelope_id", &Row::envelope_id), field("content", &Row::content),
                        field("held_ms", &Row::held_ms));
  }
};

// The limit itself counts as expired: a copy held at 1'000 is gone at 86'401'000. A `held_ms`
// later than now gives a negative age and counts as fresh.
bool expired(const Held& h, std::int64_t now_ms) { return now_ms - h.held_ms >= kLifetimeMs; }

std::string_view view_of(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Without a signed list no key counts as revoked.
bool revokes(const std::optional<v1::OwnDevices>& list, const Bytes& key) {
  if (!list) return false;
  const std::string_view k = view_of(key);
  return std::any_of(list->revoked().begin(), list->revoked().end(),
                     [&](const std::string& r) { return r == k; });
}

}  // namespace

}  // namespace orlind::messenger::own_hold

namespace orlind::json {
// Must stand in this namespace and before load and save, which need it to convert a Row.
template <>
struct Codec<messenger::own_hold::Base64> {
  static void write(Writer& w, const messenger::own_hold::Base64& v) {
    w.string(util::to_base64(v.bytes));
  }
  static std::expected<void, Error> read(Reader& r, messenger::own_hold::Base64& v) {
    auto s = r.read_string();
    ORLIND_TRY(s);
    auto bytes = util::from_base64(*s);
    // Undecodable text is an error, not empty bytes; load answers a failed parse with an empty
    // list, not with the entries that were readable.
    if (!bytes) return std::unexpected(Error{ErrorKind::wrong_type, "not base64", 0});
    v.bytes = std::move(*bytes);
    return {};
  }
};
}  // namespace orlind::json

namespace orlind::messenger::own_hold {

std::expected<std::vector<Held>, store::StoreError> load(store::Store& db) {
  auto value = db.meta(kMetaKey);
  ORLIND_TRY(value);
  if (!*value) return std::vector<Held>{};
  auto rows = json::from_json<std::vector<Row>>(view_of(**value));
  if (!rows) return std::vector<Held>{};
  std::vector<Held> out;
  out.reserve(rows->size());
  for (auto& r : *rows) {
    out.push_back(Held{r.device, std::move(r.ed25519.bytes), std::move(r.envelope_id.bytes),
                       std::move(r.content.bytes), r.held_ms});
  }
  return out;
}

std::expected<void, store::StoreError> save(store::Store& db, const std::vector<Held>& list) {
  if (list.empty()) return db.delete_meta(kMetaKey);
  std::vector<Row> rows;
  rows.reserve(list.size());
  for (const auto& h : list) {
    rows.push_back(Row{h.device, {h.ed25519}, {h.envelope_id}, {h.content}, h.held_ms});
  }
  // Texts, numbers and lists always have a JSON form.
  const std::string text = json::to_json(rows).value_or("[]");
  return db.set_meta(kMetaKey, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size()));
}

std::expected<void, store::StoreError> push(store::Store& db, std::span<const Held> copies,
                                            std::int64_t now_ms) {
  // Returns before loading, so a call without copies does not prune expired entries either.
  if (copies.empty()) return {};
  auto loaded = load(db);
  ORLIND_TRY(loaded);
  std::vector<Held> list = std::move(*loaded);
  std::erase_if(list, [&](const Held& h) { return expired(h, now_ms); });
  for (const Held& c : copies) {
    if (c.content.size() > kMaxContentBytes) continue;
    // The list already holds the copies added earlier in this call, so repeats within `copies` are
    // caught too. One envelope may wait for several devices, hence the device in the comparison.
    const bool repeated = std::any_of(list.begin(), list.end(), [&](const Held& h) {
      return h.envelope_id == c.envelope_id && h.device == c.device;
    });
    if (repeated) continue;
    // Checked before any eviction, so a copy for a revoked key pushes out no other copy.
    auto signed_list = own_devices::load(db);
    ORLIND_TRY(signed_list);
    if (revokes(*signed_list, c.ed25519)) continue;
    auto same_device = [&](const Held& h) { return h.device == c.device && h.ed25519 == c.ed25519; };
    // Makes room before adding: with 300 copies held the oldest of this device goes, and the new
    // one brings the count back to 300.
    while (static_cast<std::size_t>(std::count_if(list.begin(), list.end(), same_device)) >=
           kMaxPerDevice) {
      list.erase(std::find_if(list.begin(), list.end(), same_device));
    }
    // Summed anew after each eviction, which here takes the oldest copy of any device. With
    // 1'040'000 bytes held, 20'000 more exceed 1'048'576; dropping an oldest copy of 15'000 leaves
    // 1'045'000, which fits. Only content bytes count, not keys, ids or the base64 growth.
    auto total = [&] {
      return std::accumulate(list.begin(), list.end(), std::size_t{0},
                             [](std::size_t n, const Held& h) { return n + h.content.size(); });
    };
    while (!list.empty() && total() + c.content.size() > kMaxTotalBytes) list.erase(list.begin());
    list.push_back(c);
  }
  return save(db, list);
}

std::expected<bool, store::StoreError> release(store::Store& db, const std::string& own_user_id,
                                               std::span<const std::uint8_t> own_key,
                                               std::int64_t now_ms) {
  // One transaction covers the shortened list and the new outbox items, so a failed insert neither
  // loses a copy nor leaves it queued and held at once.
  return db.atomically([&](store::Store& s) -> std::expected<bool, store::StoreError> {
    auto loaded = load(s);
    ORLIND_TRY(loaded);
    if (loaded->empty()) return false;
    std::vector<Held> kept;
    std::vector<Held> ready;
    for (Held& c : *loaded) {
      if (expired(c, now_ms)) continue;
      auto signed_list = own_devices::load(s);
      ORLIND_TRY(signed_list);
      if (revokes(*signed_list, c.ed25519)) continue;
      auto bound = own_devices::is_bound(s, own_key, c.ed25519);
      ORLIND_TRY(bound);
      (*bound ? ready : kept).push_back(std::move(c));
    }
    // Moving entries out does not shrink `loaded`, so its size is still the stored count. Of 5
    // copies with 1 expired and 2 bound, 2 are kept and saved; when all are kept nothing is
    // written.
    if (kept.size() < loaded->size()) {
      ORLIND_TRY(save(s, kept));
    }
    for (const Held& c : ready) {
      store::OutboxItem item{.peer_user_id = own_user_id,
                             .content = c.content,
                             .sync_own_devices = false,
                             .urgent = false,
                             .salt = outbound::new_salt(),
                             .recipients = {},
                             .own_keys = {c.ed25519}};
      ORLIND_TRY(store::outbox(s).insert(std::nullopt, item, false));
    }
    // False when copies were merely dropped, even though the stored value changed.
    return !ready.empty();
  });
}

}  // namespace orlind::messenger::own_hold
