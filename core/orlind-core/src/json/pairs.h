#pragma once

// A list of pairs written as an array of two-element arrays, [[a, b], ...], for record fields
// declared with `.coded<json::PairList<A, B>>()`. An inner array of any other length fails with
// invalid_length.

#include <expected>
#include <utility>
#include <vector>

#include "json/codec.h"
#include "util/expected.h"

namespace orlind::json {

template <typename A, typename B>
struct PairList {
  using List = std::vector<std::pair<A, B>>;

  static void write(Writer& w, const List& list) {
    w.begin_array();
    for (const auto& [a, b] : list) {
      w.begin_array();
      Codec<A>::write(w, a);
      Codec<B>::write(w, b);
      w.end_array();
    }
    w.end_array();
  }

  static std::expected<void, Error> read(Reader& r, List& list) {
    list.clear();
    if (auto b = r.begin_array(); !b) return b;
    while (true) {
      auto more = r.next_element();
      ORLIND_TRY(more);
      if (!*more) return {};
      if (auto b = r.begin_array(); !b) return b;
      std::pair<A, B> item;
      if (auto e = element(r, [&] { return Codec<A>::read(r, item.first); }); !e) return e;
      if (auto e = element(r, [&] { return Codec<B>::read(r, item.second); }); !e) return e;
      auto end = r.next_element();
      ORLIND_TRY(end);
      if (*end) return r.fail(ErrorKind::invalid_length, "a pair holds two values");
      list.push_back(std::move(item));
    }
  }

 private:
  template <typename F>
  static std::expected<void, Error> element(Reader& r, F read_one) {
    auto next = r.next_element();
    ORLIND_TRY(next);
    if (!*next) return r.fail(ErrorKind::invalid_length, "a pair needs two values");
    return read_one();
  }
};

}  // namespace orlind::json
