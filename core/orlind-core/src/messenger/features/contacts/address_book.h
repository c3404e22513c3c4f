#pragma once
// Matching the person's address book against the service's accounts under the service's
// daily lookup quota. What the quota or a failure leaves unasked stays pending in the store
// and is asked by a later call. The day's record holds keyed hashes of the numbers asked,
// never the numbers.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/book_sync.h"
#include "messenger/features/contacts/contact_list.h"
#include "store/store.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::address_book {

// Phone number to the name the person keeps for it, ordered by the number's bytes.
using Entries = std::map<std::string, std::string>;

inline constexpr std::size_t kDailyQuota = 2000;
inline constexpr std::size_t kBatchSize = 500;
inline constexpr std::int64_t kDayMs = 86'400'000;

// What was asked of the service on one day (days since 1970-01-01 UTC).
struct Today {
  static constexpr const char* kMetaKey = "ab_today";
  std::int64_t day = 0;
  std::vector<std::vector<std::uint8_t>> hashes;
  bool exhausted = false;
};

// The entries still to ask.
struct Pending {
  static constexpr const char* kMetaKey = "ab_pending";
  Entries entries;
};

// The record's JSON; reading fails on any fault, a key given twice included.
std::string encode(const Today& t);
std::string encode(const Pending& p);
bool decode(std::string_view json, Today& out);
bool decode(std::string_view json, Pending& out);

// The stored record, the empty one when none is stored, or the decode error.
template <typename R>
std::expected<R, store::StoreError> load(store::Store& db);
template <typename R>
std::expected<void, store::StoreError> save(store::Store& db, const R& record);

// An address-book entry's number as the call interface admits it: trimmed, "+" and 8 to 15
// ASCII digits; none otherwise.
std::optional<std::string> admitted_number(std::string_view raw);

// The book as the person keeps it (names with their numbers) as entries: malformed numbers
// are dropped, names trimmed, and a number that comes again keeps its first name.
Entries book_entries(const std::vector<std::pair<std::string, std::vector<std::string>>>& book);

// Runs one discovery over `entries`. `full_book` says they are the whole address book
// (names of numbers no longer in it are cleared, the pending list is replaced); otherwise
// they are a part of it and the pending list is merged. `stop_engine` is called when the
// service signed this device out; `found` is given the users the book matched (with a full
// book, also the contacts whose number it lists) before the chat changes are announced.
using FoundUsers = std::function<void(const std::vector<std::string>&)>;
std::expected<Sync, MessengerError> lookup_book(Shared& shared, Entries entries, bool full_book,
                                                const std::function<void()>& stop_engine,
                                                const FoundUsers& found = {});

}  // namespace orlind::messenger::address_book
