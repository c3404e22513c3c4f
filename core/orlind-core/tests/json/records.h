#pragma once

// Records shaped like the stored ones, for the codec's tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.h"

namespace orlind::json::test {

enum class Quality { low, standard, hd, original };

constexpr auto json_enum_names(Quality) {
  using std::string_view;
  return std::array{std::pair{Quality::low, string_view("Low")},
                    std::pair{Quality::standard, string_view("Standard")},
                    std::pair{Quality::hd, string_view("Hd")},
                    std::pair{Quality::original, string_view("Original")}};
}

struct Variant {
  Quality quality = Quality::standard;
  std::string blob_id{};
  std::uint64_t size = 0;
  std::uint32_t width = 0;
  std::vector<std::uint8_t> key{};
  std::optional<std::string> source_path{};
  std::int64_t uploaded_at_ms = 0;
  bool shared_blob = false;

  bool operator==(const Variant&) const = default;
  static constexpr auto json_fields() {
    return fields(field("quality", &Variant::quality),
                  field("blob_id", &Variant::blob_id).defaulted(), field("size", &Variant::size),
                  field("width", &Variant::width).defaulted(), field("key", &Variant::key),
                  field("source_path", &Variant::source_path),
                  field("uploaded_at_ms", &Variant::uploaded_at_ms).omit_default(),
                  field("shared_blob", &Variant::shared_blob).omit_default());
  }
};

struct Location {
  double lat = 0;
  double lon = 0;
  float accuracy_m = 0;
  std::string title{};

  bool operator==(const Location&) const = default;
  static constexpr auto json_fields() {
    return fields(field("lat", &Location::lat), field("lon", &Location::lon),
                  field("accuracy_m", &Location::accuracy_m).defaulted(),
                  field("title", &Location::title).defaulted());
  }
};

struct Quote {
  std::string text{};
  bool outgoing = false;
  std::optional<std::string> author{};

  bool operator==(const Quote&) const = default;
  static constexpr auto json_fields() {
    return fields(field("text", &Quote::text), field("outgoing", &Quote::outgoing),
                  field("author", &Quote::author));
  }
};

struct Message {
  std::string peer{};
  std::string text{};
  std::optional<Quote> quote{};
  std::vector<Variant> variants{};
  std::uint32_t view_window_s = 0;
  std::vector<std::string> viewed_by{};
  bool quote_expired = false;
  std::optional<std::int64_t> closes_at_ms{};
  std::optional<std::string> speak{};
  std::optional<Location> location{};
  std::optional<std::vector<std::uint8_t>> unsupported{};

  bool operator==(const Message&) const = default;
  static constexpr auto json_fields() {
    return fields(
        field("peer", &Message::peer), field("text", &Message::text),
        field("quote", &Message::quote), field("variants", &Message::variants).omit_empty(),
        field("view_window_s", &Message::view_window_s).omit_default(),
        field("viewed_by", &Message::viewed_by).omit_empty(),
        field("quote_expired", &Message::quote_expired).omit_default(),
        field("closes_at_ms", &Message::closes_at_ms), field("speak", &Message::speak),
        field("location", &Message::location), field("unsupported", &Message::unsupported));
  }
};

// Optional times written as null when unset, as the network path record does.
struct NetPath {
  std::string network{};
  std::optional<std::string> path{};
  std::optional<std::int64_t> worked_at_ms{};
  std::vector<std::string> detected{};

  bool operator==(const NetPath&) const = default;
  static constexpr auto json_fields() {
    return fields(field("network", &NetPath::network), field("path", &NetPath::path),
                  field("worked_at_ms", &NetPath::worked_at_ms).write_null(),
                  field("detected", &NetPath::detected).omit_empty());
  }
};

}  // namespace orlind::json::test
