/*
 * Matches the phone numbers of an address book to stored contacts and asks the account service
 * about the rest, within a daily quota. `lookup_book` drives three stages: `match_known` sorts the
 * numbers in a first transaction, `ask_batch` sends the candidates in batches and stores each
 * answer, and `keep_pending` saves what was not asked. A `Lookup` carries state between them,
 * because no store handle is held during a request. The `Today` and `Pending` records are kept as
 * JSON in the store's meta values, so the quota and the waiting numbers outlast a single lookup.
 */
#include "messenger/features/contacts/address_book.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "account/accounts_client.h"
#include "directory.pb.h"
#include "json/reader.h"
#include "json/writer.h"
#include "messenger/base/event.h"
#include "messenger/base/shared.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::address_book {
namespace {

using store::StoreError;

// Part of every stored number hash. With another label the day's hashes would match nothing, and
// numbers already asked would be asked again.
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

// The standard library has no hash for byte vectors, so the bytes are viewed as text for hashing;
// equality still compares the vectors themselves.
struct HashOf {
  std::size_t operator()(const std::vector<std::uint8_t>& v) const {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
  }
};
using HashSet = std::unordered_set<std::vector<std::uint8_t>, HashOf>;

// Rounds down, where C++ division rounds toward zero. For -1 ms the quotient is 0 with a
// remainder, so the day becomes -1 and does not share day 0 with the first millisecond after it.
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
    // The answer has three states: no value means the key's value was malformed and ends the read,
    // true means it was consumed, and false means the key is unknown. Unknown values are skipped,
    // so a record with extra keys still loads.
    auto handled = member(key);
    if (!handled) return false;
    if (!*handled && !r.skip_value()) return false;
  }
}

}  // namespace

// The key names must match those in the `decode` for the same record. Renaming `day` or `hashes`
// on one side alone makes stored records unreadable.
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

// Reads into a local and moves it out at the end, so `out` is untouched on failure. `day` and
// `hashes` are required, while a missing `exhausted` keeps the default.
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
    // The phone numbers are themselves object keys, so the nested read also refuses a record that
    // lists a number twice.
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

// A record never saved loads as a default one, so first use is no error. A record that is present
// but does not decode is reported as corrupt and is not replaced by an empty one.
template <typename R>
std::expected<R, StoreError> load(store::Store& db) {
  auto raw = db.meta(R::kMetaKey);
  ORLIND_TRY(raw);
  R record;
  if (!*raw) return record;
  const auto& b = **raw;
  if (!decode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), record))
    return std::unexpected(unreadable());
  return record;
}

template <typename R>
std::expected<void, StoreError> save(store::Store& db, const R& record) {
  // The span points into the temporary string from `encode`, which lives until the end of this
  // statement; splitting the call would need a named string.
  return db.set_meta(R::kMetaKey, bytes_of(encode(record)));
}

// The templates are defined in this source file, so other sources can link only against the types
// instantiated here. A new record type needs its own pair of lines.
template std::expected<Today, StoreError> load<Today>(store::Store&);
template std::expected<Pending, StoreError> load<Pending>(store::Store&);
template std::expected<void, StoreError> save<Today>(store::Store&, const Today&);
template std::expected<void, StoreError> save<Pending>(store::Store&, const Pending&);

std::optional<std::string> admitted_number(std::string_view raw) {
  const std::string_view n = util::trim_white_space(raw);
  // Accepts a plus sign and 8 to 15 digits after trimming: "+12345678" passes, while "12345678"
  // and "+1 234 5678" are refused because inner spaces are not removed. The size test comes first
  // and keeps `front()` off an empty view.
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
      // `emplace` keeps the first name seen for a number. If Ann and then Bob list the same
      // number, it stays with Ann.
      if (auto n = admitted_number(raw)) out.emplace(std::move(*n), kept);
    }
  }
  return out;
}

namespace {

// What one lookup of the book carries from step to step.
struct Lookup {
  std::vector<std::string> changed, found;  // users whose book name moved; users the book has
  std::vector<std::pair<std::string, std::string>> candidates;  // numbers to ask, with names
  Today today;
  Pending old_pending;
  // The same hashes as `today.hashes`, as a set for quick lookup. The two must grow together,
  // because the vector's size is what counts against the quota.
  HashSet asked_today;
};

// The first transaction: the book's names go to the contacts whose number it lists (with a
// full book, a contact it no longer lists loses its name), the day's record and the pending
// entries are read, and the book's unknown numbers not asked today become the candidates.
std::expected<void, StoreError> match_known(store::Store& s, const std::string& own,
                                            const Entries& entries, bool full_book,
                                            std::int64_t today_day, Lookup& l) {
  std::unordered_map<std::string, std::string> known;  // phone to user id
  auto rows = store::contacts(s).all();
  ORLIND_TRY(rows);
  // Rows come by user id; for a number on two rows the greater user id wins.
  for (const auto& row : *rows) {
    if (row.phone) known[*row.phone] = row.peer;
  }
  for (const auto& [phone, user] : known) {
    // The own contact gets no book name, but its number stays in `known`, so it is not sent to the
    // service either.
    if (user == own) continue;
    auto it = entries.find(phone);
    std::optional<std::string_view> name;
    if (it != entries.end()) {
      name = it->second;
    } else if (!full_book) {
      // A partial book says nothing about numbers it lacks, so those contacts keep their names.
      // With a full book the empty `name` goes on to the store and clears the old one.
      continue;
    }
    auto moved = store::contacts(s).set_address_book_name(user, name);
    ORLIND_TRY(moved);
    if (*moved) l.changed.push_back(user);
  }
  auto stored = load<Today>(s);
  ORLIND_TRY(stored);
  // A record of any other day is dropped with its hashes and its closed flag, which opens the full
  // quota again.
  l.today = stored->day == today_day ? std::move(*stored)
                                     : Today{.day = today_day, .hashes = {}, .exhausted = false};
  auto pending = load<Pending>(s);
  ORLIND_TRY(pending);
  l.old_pending = std::move(*pending);
  l.asked_today.insert(l.today.hashes.begin(), l.today.hashes.end());
  for (const auto& [phone, name] : entries) {
    if (known.contains(phone)) continue;
    // A number asked today that had no match is left out until the day changes, so repeated
    // lookups do not spend the quota on it.
    if (l.asked_today.contains(number_hash(s, phone))) continue;
    l.candidates.emplace_back(phone, name);
  }
  return {};
}

// The transaction after a batch was answered: the day's record counts the batch's numbers
// (and what another lookup counted meanwhile), and each match gets its number and book name.
std::expected<void, StoreError> store_matches(
    store::Store& s, const std::string& own, const std::vector<std::string>& phones,
    const std::unordered_map<std::string_view, std::string_view>& names,
    const std::vector<v1::ContactMatch>& matches, Lookup& l) {
  // Another lookup may have saved the day's record meanwhile: keep what it counted.
  auto current = load<Today>(s);
  ORLIND_TRY(current);
  if (current->day == l.today.day) {
    for (auto& h : current->hashes) {
      // `insert` answers true only for a hash not yet in the set, so the vector takes each hash
      // once and its size stays an exact count.
      if (l.asked_today.insert(h).second) l.today.hashes.push_back(std::move(h));
    }
    l.today.exhausted = l.today.exhausted || current->exhausted;
  }
  // Every number of the batch is counted, matched or not, since the service was asked about all of
  // them.
  for (const std::string& phone : phones) {
    auto h = number_hash(s, phone);
    if (l.asked_today.insert(h).second) l.today.hashes.push_back(std::move(h));
  }
  for (const auto& m : matches) {
    if (m.user_id() == own) continue;
    if (auto r = store::contacts(s).set_phone(m.user_id(), m.phone()); !r) return r;
    std::optional<std::string_view> name;
    // A match whose number was not in the batch has no name here and is stored with an empty one.
    if (auto it = names.find(m.phone()); it != names.end()) name = it->second;
    ORLIND_TRY(store::contacts(s).set_address_book_name(m.user_id(), name));
    l.changed.push_back(m.user_id());
    l.found.push_back(m.user_id());
  }
  // Saved in the transaction that stores the matches, so the count and the contacts it paid for
  // are kept together.
  return save(s, l.today);
}

// Asks the service about the candidates [start, end) and stores the matches. false when the
// service refused and no further batch is asked: a signed-out device logs out and stops the
// engine, a refusal for the day closes the day's record, and `last_error` keeps a refusal
// worth reporting.
std::expected<bool, MessengerError> ask_batch(Shared& shared,
                                              const std::function<void()>& stop_engine,
                                              const std::string& own, std::size_t start,
                                              std::size_t end, Lookup& l,
                                              std::optional<MessengerError>& last_error) {
  std::vector<std::string> phones;
  // The views point into `l.candidates`, which must not be changed while this map is in use.
  std::unordered_map<std::string_view, std::string_view> names;
  phones.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) {
    phones.push_back(l.candidates[i].first);
    names.emplace(l.candidates[i].first, l.candidates[i].second);
  }
  auto matches =
      account::accounts::AccountsClient::create(shared.server_url(), &shared.dial_state())
          .lookup_contacts(shared.config().device_token, phones);
  if (!matches) {
    const auto& e = matches.error();
    using Kind = account::accounts::ApiError::Kind;
    // A rate limit ends the asking but is not kept in `last_error`, so the lookup still succeeds
    // and the numbers wait as pending.
    const bool limited = e.kind == Kind::Server && e.code == v1::Error::RateLimited;
    if (e.signed_out()) {
      shared.log_out();
      if (stop_engine) stop_engine();
      last_error = MessengerError::from(e);
    } else if (e.refusal == account::accounts::ApiError::Refusal::daily_limit) {
      // Saved at once, so later lookups of the same day start with a budget of 0 and make no
      // request.
      l.today.exhausted = true;
      auto db = shared.db();
      auto closed = db->atomically(
          [&](store::Store& s) -> std::expected<void, StoreError> { return save(s, l.today); });
      ORLIND_TRY_MAP(MessengerError::from, closed);
    } else if (!limited) {
      last_error = MessengerError::from(e);
    }
    return false;
  }
  {
    auto db = shared.db();
    auto stored = db->atomically([&](store::Store& s) -> std::expected<void, StoreError> {
      return store_matches(s, own, phones, names, *matches, l);
    });
    ORLIND_TRY_MAP(MessengerError::from, stored);
  }
  return true;
}

// Keeps the candidates not asked as the pending entries (with a partial book, also those
// of before that it does not list); with a full book, the contacts it lists count as found.
std::expected<Pending, MessengerError> keep_pending(Shared& shared, const Entries& entries,
                                                    bool full_book, std::size_t asked, Lookup& l) {
  Pending next;
  // Relies on candidates being asked in order from the front: with 5 candidates and 2 asked, those
  // at indexes 2, 3 and 4 are kept.
  for (std::size_t i = asked; i < l.candidates.size(); ++i)
    next.entries.emplace(l.candidates[i].first, l.candidates[i].second);
  // A full book replaces the waiting entries, so a number removed from the book is dropped. A
  // partial book must carry over the old ones it does not mention.
  if (!full_book) {
    for (auto& [phone, name] : l.old_pending.entries) {
      if (!entries.contains(phone)) next.entries.emplace(phone, name);
    }
  }
  auto db = shared.db();
  auto written = db->atomically(
      [&](store::Store& s) -> std::expected<void, StoreError> { return save(s, next); });
  ORLIND_TRY_MAP(MessengerError::from, written);
  if (full_book) {
    auto rows = store::contacts(*db).all();
    ORLIND_TRY_MAP(MessengerError::from, rows);
    for (const auto& row : *rows) {
      if (row.phone && entries.contains(*row.phone)) l.found.push_back(row.peer);
    }
  }
  return next;
}

}  // namespace

std::expected<Sync, MessengerError> lookup_book(Shared& shared, Entries entries, bool full_book,
                                                const std::function<void()>& stop_engine,
                                                const FoundUsers& found) {
  const std::string own = shared.config().user_id;
  const std::int64_t today_day = day_of(shared.now_ms());

  Lookup l;
  {
    auto db = shared.db();
    auto first = db->atomically([&](store::Store& s) -> std::expected<void, StoreError> {
      return match_known(s, own, entries, full_book, today_day, l);
    });
    ORLIND_TRY_MAP(MessengerError::from, first);
  }
  // Entries that waited already are asked first.
  std::ranges::stable_partition(
      l.candidates, [&](const auto& c) { return l.old_pending.entries.contains(c.first); });

  // The sizes are unsigned, so a count at or above the quota must be caught before the
  // subtraction, which would otherwise wrap above it. A count three short of the quota leaves a
  // budget of 3.
  const std::size_t budget = l.today.exhausted || l.today.hashes.size() >= kDailyQuota
                                 ? 0
                                 : kDailyQuota - l.today.hashes.size();
  const std::size_t to_ask = std::min(budget, l.candidates.size());
  std::size_t asked = 0;
  std::optional<MessengerError> last_error;
  for (std::size_t start = 0; start < to_ask; start += kBatchSize) {
    const std::size_t end = std::min(start + kBatchSize, to_ask);
    auto more = ask_batch(shared, stop_engine, own, start, end, l, last_error);
    ORLIND_TRY(more);
    if (!*more) break;
    // Grows only after a batch was answered and stored. A refused batch is not counted, so
    // `keep_pending` puts its numbers back among the waiting ones.
    asked += end - start;
  }

  auto next = keep_pending(shared, entries, full_book, asked, l);
  ORLIND_TRY(next);
  // Called with no store handle held and before the events, even when the list is empty.
  if (found) found(l.found);
  std::ranges::sort(l.changed);
  // `unique` removes only neighbours, hence the sort. A user can be listed twice when the first
  // transaction moved the book name and a later batch matched the same user, and should still
  // cause one event.
  l.changed.erase(std::unique(l.changed.begin(), l.changed.end()), l.changed.end());
  for (const std::string& user : l.changed) shared.emit(events::ChatChanged{user});

  // A refusal becomes the result only when no batch went through. If one of two batches succeeded,
  // the caller gets the contacts and the pending count instead. The pending entries are already
  // saved in both cases.
  if (last_error && asked == 0 && !l.candidates.empty()) return std::unexpected(*last_error);

  Sync out;
  out.pending_count = static_cast<std::uint32_t>(next->entries.size());
  std::vector<contacts::ListedContact> listed;
  {
    auto db = shared.db();
    // Read again after all writes, so contacts matched in this lookup are included with their new
    // numbers and names.
    auto all = contacts::list_contacts(*db, own);
    ORLIND_TRY_MAP(MessengerError::from, all);
    listed = std::move(*all);
  }
  for (auto& c : listed) {
    // The answer is limited to numbers in the given entries; other contacts are left out even when
    // the book is partial.
    if (c.phone && entries.contains(*c.phone)) out.contacts.push_back(std::move(c));
  }
  return out;
}

}  // namespace orlind::messenger::address_book
