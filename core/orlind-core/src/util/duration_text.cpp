#include "util/duration_text.h"

#include <cstdint>

namespace orlind::util {

namespace {

// `whole` units and `frac` of `frac_den` parts of a unit, fraction digits without trailing zeros.
std::string decimal(std::uint64_t whole, std::uint64_t frac, std::uint64_t frac_den,
                    const char* suffix) {
  std::string out = std::to_string(whole);
  if (frac != 0) {
    std::string digits;
    for (std::uint64_t den = frac_den / 10; den > 0 && frac != 0; den /= 10) {
      digits.push_back(static_cast<char>('0' + frac / den));
      frac %= den;
    }
    out += '.';
    out += digits;
  }
  out += suffix;
  return out;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds d) {
  const std::uint64_t ns = d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
  if (ns >= 1'000'000'000)
    return decimal(ns / 1'000'000'000, ns % 1'000'000'000, 1'000'000'000, "s");
  if (ns >= 1'000'000) return decimal(ns / 1'000'000, ns % 1'000'000, 1'000'000, "ms");
  if (ns >= 1'000) return decimal(ns / 1'000, ns % 1'000, 1'000, "\xC2\xB5s");
  return std::to_string(ns) + "ns";
}

}  // namespace orlind::util
