#pragma once

// What the last chat list opened, kept for the next one in the order it was looked up.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orlind::store {

// Values opened from sealed cells, by a key that ends in the cell, kept from one list to the
// next. A list reads its rows in the order the last one did, so the value a lookup wants is
// nearly always the entry after the one the lookup before it took: that entry's key is
// compared first, and only a key found elsewhere is looked up by hash. Only the entries the
// latest list looked up are kept, so rows that are gone do not pile up. `Hash` hashes a key.
template <class V, class Hash>
class ListedMemo {
 public:
  // Starts a list: what the last finished list kept is what lookups find.
  void begin(std::size_t expected) {
    now_.clear();
    now_.reserve(expected);
    taken_.assign(before_.size(), false);
    by_hash_.clear();
    indexed_ = false;
    next_ = 0;
  }
  // The entry of `key` the last list kept, now this list's; none when it has none.
  V* take(std::string_view key) {
    std::size_t at = before_.size();
    if (next_ < before_.size() && !taken_[next_] && before_[next_].key == key) {
      at = next_;
    } else {
      if (!indexed_) index();
      const auto [first, last] = by_hash_.equal_range(Hash{}(key));
      for (auto it = first; it != last; ++it)
        if (!taken_[it->second] && before_[it->second].key == key) {
          at = it->second;
          break;
        }
    }
    if (at == before_.size()) return nullptr;
    taken_[at] = true;
    next_ = at + 1;
    return &now_.emplace_back(std::move(before_[at])).value;
  }
  // Keeps a value this list opened.
  V& put(std::string_view key, V value) {
    return now_.emplace_back(Entry{std::string(key), std::move(value)}).value;
  }
  // This list's entry `i` (in the order of take and put), until the next list begins.
  const V& at(std::size_t i) const { return now_[i].value; }
  std::size_t size() const { return now_.size(); }
  // Ends the list: what it looked up is what the next one finds.
  void finish() {
    before_.swap(now_);
    now_.clear();
    taken_.clear();
    by_hash_.clear();
    indexed_ = false;
  }

 private:
  struct Entry {
    std::string key;
    V value;
  };
  void index() {
    indexed_ = true;
    by_hash_.reserve(before_.size());
    for (std::size_t i = 0; i < before_.size(); ++i)
      if (!taken_[i]) by_hash_.emplace(Hash{}(before_[i].key), static_cast<std::uint32_t>(i));
  }

  std::vector<Entry> before_, now_;
  // Which of `before_` this list took (moved to `now_`).
  std::vector<bool> taken_;
  // `before_` by key hash, made on the first lookup the order does not answer.
  std::unordered_multimap<std::size_t, std::uint32_t> by_hash_;
  bool indexed_ = false;
  std::size_t next_ = 0;
};

}  // namespace orlind::store
