#include "messenger/contacts/address_book.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "account/accounts_client.h"
#include "directory.pb.h"
#include "json/reader.h"
#include "json/writer.h"
#include "messenger/event.h"
#include "messenger/shared.h"
#include "util/utf8.h"

namespace orlind::messenger::address_book {
namespace {

using store::StoreError;

constexpr std::string_view kHashLabel = "ab";

StoreError unreadable() {
  return StoreError::corrupt("address book state");
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> number_hash(store::Store& db, std::string_view phone) {
  const auto h = db.keyed_hash(kHashLabel, bytes_of(phone));
  return {h.begin(), h.end()};
}

struct HashOf {
  std::size_t operator()(const std::vector<std::uint8_t>& v) const {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
  }
};
using HashSet = std::unordered_set<std::vector<std::uint8_t>, HashOf>;

std::int64_t day_of(std::int64_t ms) {
  std::int64_t d = ms / kDayMs;
  if (ms % kDayMs != 0 && ms < 0) --d;
  return d;
}

// Reads the members of one object; `member` handles a key (true when it read the value)
// and a key given twice fails.
template <typename F>
bool read_members(json::Reader& r, F&& member) {
  if (!r.begin_object()) return false;
  std::unordered_set<std::string> seen;
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    if (!more) return false;
    if (!*more) return true;
    if (!seen.insert(key).second) return false;
    auto handled = member(key);
    if (!handled) return false;
    if (!*handled && !r.skip_value()) return false;
  }
}

}  // namespace

std::string encode(const Today& t) {
  json::Writer w;
  w.begin_object();
  w.key("day");
  w.integer(t.day);
  w.key("hashes");
  w.begin_array();
  for (const auto& h : t.hashes) w.byte_array(h);
  w.end_array();
  w.key("exhausted");
  w.boolean(t.exhausted);
  w.end_object();
  return w.text();
}

std::string encode(const Pending& p) {
  json::Writer w;
  w.begin_object();
  w.key("entries");
  w.begin_object();
  for (const auto& [phone, name] : p.entries) {
    w.key(phone);
    w.string(name);
  }
  w.end_object();
  w.end_object();
  return w.text();
}

bool decode(std::string_view text, Today& out) {
  json::Reader r(text);
  Today t;
  bool day = false, hashes = false;
  const bool ok = read_members(r, [&](const std::string& key) -> std::optional<bool> {
    if (key == "day") {
      auto v = r.read_integer<std::int64_t>();
      if (!v) return std::nullopt;
      t.day = *v;
      day = true;
      return true;
    }
    if (key == "hashes") {
      if (!r.begin_array()) return std::nullopt;
      for (;;) {
        auto more = r.next_element();
        if (!more) return std::nullopt;
        if (!*more) break;
        std::vector<std::uint8_t> h;
        if (!r.read_byte_array(h)) return std::nullopt;
        t.hashes.push_back(std::move(h));
      }
      hashes = true;
      return true;
    }
    if (key == "exhausted") {
      auto v = r.read_bool();
      if (!v) return std::nullopt;
      t.exhausted = *v;
      return true;
    }
    return false;
  });
  if (!ok || !day || !hashes || !r.finish()) return false;
  out = std::move(t);
  return true;
}

bool decode(std::string_view text, Pending& out) {
  json::Reader r(text);
  Pending p;
  bool entries = false;
  const bool ok = read_members(r, [&](const std::string& key) -> std::optional<bool> {
    if (key != "entries") return false;
    entries = true;
    const bool read = read_members(r, [&](const std::string& phone) -> std::optional<bool> {
      auto name = r.read_string();
      if (!name) return std::nullopt;
      p.entries.emplace(phone, std::move(*name));
      return true;
    });
    if (!read) return std::nullopt;
    return true;
  });
  if (!ok || !entries || !r.finish()) return false;
  out = std::move(p);
  return true;
}

template <typename R>
std::expected<R, StoreError> load(store::Store& db) {
  auto raw = db.meta(R::kMetaKey);
  if (!raw) return std::unexpected(raw.error());
  R record;
  if (!*raw) return record;
  const auto& b = **raw;
  if (!decode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), record))
    return std::unexpected(unreadable());
  return record;
}

template <typename R>
std::expected<void, StoreError> save(store::Store& db, const R& record) {
  return db.set_meta(R::kMetaKey, bytes_of(encode(record)));
}

template std::expected<Today, StoreError> load<Today>(store::Store&);
template std::expected<Pending, StoreError> load<Pending>(store::Store&);
template std::expected<void, StoreError> save<Today>(store::Store&, const Today&);
template std::expected<void, StoreError> save<Pending>(store::Store&, const Pending&);

std::optional<std::string> admitted_number(std::string_view raw) {
  const std::string_view n = util::trim_white_space(raw);
  if (n.size() < 9 || n.size() > 16 || n.front() != '+') return std::nullopt;
  for (char c : n.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::string(n);
}

Entries book_entries(const std::vector<std::pair<std::string, std::vector<std::string>>>& book) {
  Entries out;
  for (const auto& [name, numbers] : book) {
    const std::string kept(util::trim_white_space(name));
    for (const std::string& raw : numbers) {
      if (auto n = admitted_number(raw)) out.emplace(std::move(*n), kept);
    }
  }
  return out;
}

std::expected<Sync, MessengerError> lookup_book(Shared& shared, Entries entries, bool full_book,
                                                const std::function<void()>& stop_engine) {
  const std::string own = shared.config().user_id;
  const std::int64_t today_day = day_of(shared.now_ms());

  std::unordered_map<std::string, std::string> known;  // phone to user id
  std::vector<std::string> changed, found;
  std::vector<std::pair<std::string, std::string>> candidates;
  Today today;
  Pending old_pending;
  HashSet asked_today;
  {
    auto db = shared.db();
    auto first = db->atomically([&](store::Store& s) -> std::expected<void, StoreError> {
      auto rows = s.contacts();
      if (!rows) return std::unexpected(rows.error());
      // Rows come by user id; for a number on two rows the greater user id wins.
      for (const auto& row : *rows) {
        if (row.phone) known[*row.phone] = row.peer;
      }
      for (const auto& [phone, user] : known) {
        if (user == own) continue;
        auto it = entries.find(phone);
        std::optional<std::string_view> name;
        if (it != entries.end()) {
          name = it->second;
        } else if (!full_book) {
          continue;
        }
        auto moved = s.set_address_book_name(user, name);
        if (!moved) return std::unexpected(moved.error());
        if (*moved) changed.push_back(user);
      }
      auto stored = load<Today>(s);
      if (!stored) return std::unexpected(stored.error());
      today = stored->day == today_day ? std::move(*stored)
                                       : Today{.day = today_day, .hashes = {}, .exhausted = false};
      auto pending = load<Pending>(s);
      if (!pending) return std::unexpected(pending.error());
      old_pending = std::move(*pending);
      asked_today.insert(today.hashes.begin(), today.hashes.end());
      for (const auto& [phone, name] : entries) {
        if (known.contains(phone)) continue;
        if (asked_today.contains(number_hash(s, phone))) continue;
        candidates.emplace_back(phone, name);
      }
      return {};
    });
    if (!first) return std::unexpected(MessengerError::from(first.error()));
  }
  // Entries that waited already are asked first.
  std::ranges::stable_partition(
      candidates, [&](const auto& c) { return old_pending.entries.contains(c.first); });

  const std::size_t budget =
      today.exhausted || today.hashes.size() >= kDailyQuota ? 0 : kDailyQuota - today.hashes.size();
  const std::size_t to_ask = std::min(budget, candidates.size());
  std::size_t asked = 0;
  std::optional<MessengerError> last_error;
  for (std::size_t start = 0; start < to_ask; start += kBatchSize) {
    const std::size_t end = std::min(start + kBatchSize, to_ask);
    std::vector<std::string> phones;
    std::unordered_map<std::string_view, std::string_view> names;
    phones.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
      phones.push_back(candidates[i].first);
      names.emplace(candidates[i].first, candidates[i].second);
    }
    auto matches = account::accounts::AccountsClient::create(shared.server_url())
                       .lookup_contacts(shared.config().device_token, phones);
    if (!matches) {
      const auto& e = matches.error();
      using Kind = account::accounts::ApiError::Kind;
      const bool limited = e.kind == Kind::Server && e.code == v1::Error::RateLimited;
      if (e.signed_out()) {
        shared.log_out();
        if (stop_engine) stop_engine();
        last_error = MessengerError::from(e);
      } else if (limited && e.message.find("daily") != std::string::npos) {
        today.exhausted = true;
        auto db = shared.db();
        auto closed = db->atomically(
            [&](store::Store& s) -> std::expected<void, StoreError> { return save(s, today); });
        if (!closed) return std::unexpected(MessengerError::from(closed.error()));
      } else if (!limited) {
        last_error = MessengerError::from(e);
      }
      break;
    }
    {
      auto db = shared.db();
      auto stored = db->atomically([&](store::Store& s) -> std::expected<void, StoreError> {
        // Another lookup may have saved the day's record meanwhile: keep what it counted.
        auto current = load<Today>(s);
        if (!current) return std::unexpected(current.error());
        if (current->day == today.day) {
          for (auto& h : current->hashes) {
            if (asked_today.insert(h).second) today.hashes.push_back(std::move(h));
          }
          today.exhausted = today.exhausted || current->exhausted;
        }
        for (const std::string& phone : phones) {
          auto h = number_hash(s, phone);
          if (asked_today.insert(h).second) today.hashes.push_back(std::move(h));
        }
        for (const auto& m : *matches) {
          if (m.user_id() == own) continue;
          if (auto r = s.set_contact_phone(m.user_id(), m.phone()); !r) return r;
          std::optional<std::string_view> name;
          if (auto it = names.find(m.phone()); it != names.end()) name = it->second;
          if (auto r = s.set_address_book_name(m.user_id(), name); !r)
            return std::unexpected(r.error());
          changed.push_back(m.user_id());
          found.push_back(m.user_id());
        }
        return save(s, today);
      });
      if (!stored) return std::unexpected(MessengerError::from(stored.error()));
    }
    asked += phones.size();
  }

  Pending next;
  for (std::size_t i = asked; i < candidates.size(); ++i)
    next.entries.emplace(candidates[i].first, candidates[i].second);
  if (!full_book) {
    for (auto& [phone, name] : old_pending.entries) {
      if (!entries.contains(phone)) next.entries.emplace(phone, name);
    }
  }
  {
    auto db = shared.db();
    auto written = db->atomically(
        [&](store::Store& s) -> std::expected<void, StoreError> { return save(s, next); });
    if (!written) return std::unexpected(MessengerError::from(written.error()));
    if (full_book) {
      auto rows = db->contacts();
      if (!rows) return std::unexpected(MessengerError::from(rows.error()));
      for (const auto& row : *rows) {
        if (row.phone && entries.contains(*row.phone)) found.push_back(row.peer);
      }
    }
  }
  std::ranges::sort(changed);
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  for (const std::string& user : changed) shared.emit(events::ChatChanged{user});

  if (last_error && asked == 0 && !candidates.empty()) return std::unexpected(*last_error);

  Sync out;
  out.pending_count = static_cast<std::uint32_t>(next.entries.size());
  std::vector<contacts::ListedContact> listed;
  {
    auto db = shared.db();
    auto all = contacts::list_contacts(*db, own);
    if (!all) return std::unexpected(MessengerError::from(all.error()));
    listed = std::move(*all);
  }
  for (auto& c : listed) {
    if (c.phone && entries.contains(*c.phone)) out.contacts.push_back(std::move(c));
  }
  return out;
}

}  // namespace orlind::messenger::address_book
