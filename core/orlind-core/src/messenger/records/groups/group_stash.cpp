/*
 * Keeps the stash as one JSON array under a single meta key, so each change loads the whole list,
 * edits it in memory and writes it back. Posts are appended at the end, and list order therefore
 * stands for age when push makes room by sender device, chat, count and total size. Entries whose
 * chat begins with "own:" are aged out by prune alone, under a shorter limit, and prune reports
 * the devices they named. A damaged value loads as an empty stash, while a store failure reaches
 * the caller.
 */
#include "messenger/records/groups/group_stash.h"

#include <algorithm>
#include <array>
#include <map>

#include "json/writer.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::group_stash {

namespace {

constexpr std::string_view kMetaKey = "group_stash";
// The order is part of the stored format: an index here is the element's place in the array form
// and the case number in read_field. The names must also match those that to_json writes.
constexpr std::array<std::string_view, 9> kKeys = {"chat",           "user",        "device",
                                                   "identity_key",   "envelope_id", "seq",
                                                   "server_time_ms", "content",     "stashed_ms"};

bool own_entry(const Stashed& e) {
  return e.chat.starts_with("own:");
}

// now - then without overflow; a time in the future gives a negative age.
bool older_than(std::int64_t now, std::int64_t then, std::int64_t limit) {
  if (then > now) return false;
  // The unsigned difference is exact even where the signed one would overflow, since then is not
  // after now here. An age equal to the limit counts as old: with a limit of 1000 and a start of
  // 5000, 5999 is still young and 6000 is old.
  const auto age = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then);
  return age >= static_cast<std::uint64_t>(limit);
}

bool read_bytes(json::Reader& r, std::string& out) {
  std::vector<std::uint8_t> b;
  if (!r.read_byte_array(b)) return false;
  out.assign(b.begin(), b.end());
  return true;
}

template <class T>
bool read_int(json::Reader& r, T& out) {
  auto v = r.read_integer<T>();
  if (!v) return false;
  out = *v;
  return true;
}

bool read_text(json::Reader& r, std::string& out) {
  auto s = r.read_string();
  if (!s) return false;
  out = std::move(*s);
  return true;
}

bool read_field(json::Reader& r, std::size_t i, Stashed& e) {
  switch (i) {
    case 0:
      return read_text(r, e.chat);
    case 1:
      return read_text(r, e.user);
    case 2:
      return read_int(r, e.device);
    case 3:
      return read_bytes(r, e.identity_key);
    case 4:
      return read_bytes(r, e.envelope_id);
    case 5:
      return read_int(r, e.seq);
    case 6:
      return read_int(r, e.server_time_ms);
    case 7: {
      auto c = b64_de(r);
      if (!c) return false;
      e.content = std::move(*c);
      return true;
    }
    case 8:
      return read_int(r, e.stashed_ms);
    default:
      return false;
  }
}

// Accepts an entry as an object with keys in any order or as an array of nine values in the order
// of kKeys. Either way all nine must be there; the object form skips unknown keys, while a tenth
// array element fails. The entry may be partly filled when this returns false.
bool read_entry(json::Reader& r, Stashed& e) {
  std::array<bool, 9> seen{};
  auto kind = r.peek();
  if (!kind) return false;
  if (*kind == json::Kind::array) {
    if (!r.begin_array()) return false;
    for (std::size_t i = 0;; ++i) {
      auto more = r.next_element();
      if (!more) return false;
      if (!*more) break;
      if (i >= kKeys.size() || !read_field(r, i, e)) return false;
      seen[i] = true;
    }
  } else {
    if (!r.begin_object()) return false;
    std::string key;
    while (true) {
      auto more = r.next_key(key);
      if (!more) return false;
      if (!*more) break;
      std::size_t i = 0;
      while (i < kKeys.size() && kKeys[i] != key) ++i;
      if (i == kKeys.size()) {
        if (!r.skip_value()) return false;
        continue;
      }
      // A key that comes twice fails the entry instead of letting the later value win.
      if (seen[i] || !read_field(r, i, e)) return false;
      seen[i] = true;
    }
  }
  return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}

}  // namespace

std::expected<std::string, json::Error> b64_de(json::Reader& r) {
  auto s = r.read_string();
  ORLIND_TRY(s);
  auto b = util::from_base64(*s);
  // Bad base64 becomes an error of the reader, so callers handle a single error type.
  if (!b) return std::unexpected(r.error(json::ErrorKind::wrong_type, b.error().message));
  return std::string(b->begin(), b->end());
}

std::string to_json(const std::vector<Stashed>& entries) {
  json::Writer w;
  w.begin_array();
  for (const auto& e : entries) {
    w.begin_object();
    w.key("chat"), w.string(e.chat);
    w.key("user"), w.string(e.user);
    w.key("device"), w.integer(e.device);
    w.key("identity_key"), w.byte_array(util::as_bytes(e.identity_key));
    w.key("envelope_id"), w.byte_array(util::as_bytes(e.envelope_id));
    w.key("seq"), w.integer(e.seq);
    w.key("server_time_ms"), w.integer(e.server_time_ms);
    w.key("content"), w.string(util::to_base64(util::as_bytes(e.content)));
    w.key("stashed_ms"), w.integer(e.stashed_ms);
    w.end_object();
  }
  w.end_array();
  return std::move(w).finish().value_or("[]");
}

std::optional<std::vector<Stashed>> from_json(std::string_view text) {
  json::Reader r(text);
  std::vector<Stashed> out;
  if (!r.begin_array()) return std::nullopt;
  while (true) {
    auto more = r.next_element();
    if (!more) return std::nullopt;
    if (!*more) break;
    Stashed e;
    if (!read_entry(r, e)) return std::nullopt;
    out.push_back(std::move(e));
  }
  if (!r.finish()) return std::nullopt;
  return out;
}

std::expected<std::vector<Stashed>, StoreError> load(Store& store) {
  auto v = store.meta(kMetaKey);
  ORLIND_TRY(v);
  if (!*v) return std::vector<Stashed>{};
  auto list =
      from_json(std::string_view(reinterpret_cast<const char*>((*v)->data()), (*v)->size()));
  return list ? std::move(*list) : std::vector<Stashed>{};
}

std::expected<void, StoreError> save(Store& store, const std::vector<Stashed>& entries) {
  return store.set_meta(kMetaKey, util::as_bytes(to_json(entries)));
}

// Success does not mean that the post was kept: content over the limit, a post already held from
// the same user, and one that loses on size all return without an error. The caller sets
// stashed_ms beforehand, as now_ms serves only to age the others.
std::expected<void, StoreError> push(Store& store, Stashed e, std::int64_t now_ms) {
  if (e.content.size() > kMaxContent) return {};
  auto loaded = load(store);
  ORLIND_TRY(loaded);
  auto& list = *loaded;
  for (const auto& x : list)
    if (x.envelope_id == e.envelope_id && x.user == e.user) return {};

  // Own entries are spared whatever their age, because prune has to see them expire to report
  // their devices.
  std::erase_if(list, [&](const Stashed& x) {
    return !own_entry(x) && older_than(now_ms, x.stashed_ms, kMaxAgeMs);
  });
  auto drop_oldest_while = [&](auto matches, std::size_t limit) {
    // The new post is not in the list yet, so reaching the limit is already too many: with a limit
    // of 100, 99 matches stay and the new one makes 100.
    while (static_cast<std::size_t>(std::count_if(list.begin(), list.end(), matches)) >= limit)
      list.erase(std::find_if(list.begin(), list.end(), matches));
  };
  drop_oldest_while([&](const Stashed& x) { return x.user == e.user && x.device == e.device; },
                    kMaxPerDevice);
  drop_oldest_while([&](const Stashed& x) { return x.chat == e.chat; }, kMaxPerChat);
  while (list.size() > kMaxEntries - 1) list.erase(list.begin());

  // Counts content bytes alone, with the new post included; keys, ids and the growth from base64
  // are left out.
  auto total = [&] {
    std::size_t sum = e.content.size();
    for (const auto& x : list) sum += x.content.size();
    return sum;
  };
  // Each round takes the oldest post of the device holding the most bytes, so a heavy sender pays
  // before the others. With 700,000 bytes from one device, 300,000 from a second and a new post of
  // 100,000 from a third, the sum of 1,100,000 is over the bound and the first device loses its
  // oldest post.
  while (total() > kMaxTotalBytes) {
    std::map<std::pair<std::string, std::uint32_t>, std::size_t> per_device;
    per_device[{e.user, e.device}] += e.content.size();
    for (const auto& x : list) per_device[{x.user, x.device}] += x.content.size();
    const auto largest =
        std::max_element(per_device.begin(), per_device.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto [user, device] = largest->first;
    auto oldest = std::find_if(list.begin(), list.end(), [&](const Stashed& x) {
      return x.user == user && x.device == device;
    });
    // This return also skips save, so the entries dropped from the list above remain in the store.
    if (oldest == list.end()) return {};  // the new post is the largest sender: it loses
    list.erase(oldest);
  }
  list.push_back(std::move(e));
  return save(store, list);
}

std::expected<void, StoreError> remove(Store& store, std::string_view user,
                                       std::string_view envelope_id) {
  auto list = load(store);
  ORLIND_TRY(list);
  const auto before = list->size();
  std::erase_if(*list,
                [&](const Stashed& x) { return x.user == user && x.envelope_id == envelope_id; });
  // Nothing matched, so the stored value is left as it is.
  if (list->size() == before) return {};
  return save(store, *list);
}

std::expected<Pruned, StoreError> prune(Store& store, std::int64_t now_ms) {
  auto list = load(store);
  ORLIND_TRY(list);
  Pruned out;
  std::vector<Stashed> kept;
  for (auto& x : *list) {
    const bool own = own_entry(x);
    // An own entry goes after 86,400,000 ms, one day, and any other after fourteen: at two days
    // old the first is dropped and the second stays.
    if (!older_than(now_ms, x.stashed_ms, own ? kMaxOwnAgeMs : kMaxAgeMs)) {
      kept.push_back(std::move(x));
      continue;
    }
    if (own) {
      // A device is listed once however many of its entries expire. The identity key is part of
      // the comparison, so the same device number under another key is listed separately.
      std::pair<std::uint32_t, std::string> pair{x.device, x.identity_key};
      if (std::find(out.own_devices.begin(), out.own_devices.end(), pair) == out.own_devices.end())
        out.own_devices.push_back(std::move(pair));
    }
  }
  // Moving entries out leaves the size of the loaded list unchanged, so the two counts can still
  // be compared.
  const bool dropped = kept.size() != list->size();
  out.any_left = !kept.empty();
  if (dropped) {
    // A failed write returns its error in place of the result, so no device is reported for
    // entries that may still be stored.
    ORLIND_TRY(save(store, kept));
  }
  return out;
}

}  // namespace orlind::messenger::group_stash
