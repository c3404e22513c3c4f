// Feeds arbitrary bytes to the strict record reader. Whatever reads must
// write and read back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace {

enum class Shade { red, green };

constexpr auto json_enum_names(Shade) {
  return std::array{std::pair{Shade::red, std::string_view("Red")},
                    std::pair{Shade::green, std::string_view("Green")}};
}

struct Inner {
  std::string text{};
  bool flag = false;
  std::optional<std::string> author{};
  static constexpr auto json_fields() {
    using orlind::json::field;
    return orlind::json::fields(field("text", &Inner::text),
                                field("flag", &Inner::flag).defaulted(),
                                field("author", &Inner::author));
  }
};

struct Outer {
  std::string peer{};
  std::vector<std::uint8_t> bytes{};
  std::uint32_t small = 0;
  std::int64_t big = 0;
  double lat = 0;
  float acc = 0;
  std::optional<Shade> shade{};
  std::vector<Inner> inner{};
  std::optional<Inner> one{};
  std::optional<std::int64_t> at_ms{};
  static constexpr auto json_fields() {
    using orlind::json::field;
    return orlind::json::fields(
        field("peer", &Outer::peer), field("bytes", &Outer::bytes).omit_empty(),
        field("small", &Outer::small).omit_default(), field("big", &Outer::big).defaulted(),
        field("lat", &Outer::lat).defaulted(), field("acc", &Outer::acc).defaulted(),
        field("shade", &Outer::shade), field("inner", &Outer::inner).omit_empty(),
        field("one", &Outer::one), field("at_ms", &Outer::at_ms).write_null());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto outer = orlind::json::from_json<Outer>(text);
  if (outer) {
    auto written = orlind::json::to_json(*outer);
    if (!written) std::abort();  // whatever was read has a JSON form
    auto again = orlind::json::from_json<Outer>(*written);
    if (!again) std::abort();
    auto rewritten = orlind::json::to_json(*again);
    if (!rewritten || *rewritten != *written) std::abort();
  }
  // the bare reader over any value
  orlind::json::Reader r(text);
  if (r.skip_value()) (void)r.finish();
  return 0;
}
