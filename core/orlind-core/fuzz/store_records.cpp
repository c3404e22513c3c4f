// The readers of the store's sealed JSON records: no crash on any input, and
// whatever reads writes back to a document that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/body.h"
#include "store/chat_records.h"
#include "store/net_path.h"
#include "store/outbox_item.h"

namespace {

template <typename T, typename Write>
void round_trip(const std::optional<T>& first, Write write,
                std::optional<T> (*read)(std::string_view)) {
  if (!first) return;
  const auto text = write(*first);
  if (!text) return;  // a value with no stored form (a location with NaN cannot come from JSON)
  const auto again = read(*text);
  if (!again || !(write(*again) == text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlind::store;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<Body>(
      Body::from_json(text), [](const Body& b) { return b.to_json(); }, &Body::from_json);
  round_trip<NetPath>(
      net_path_from_json(text),
      [](const NetPath& p) { return std::optional<std::string>(net_path_to_json(p)); },
      &net_path_from_json);
  round_trip<OutboxItem>(
      OutboxItem::from_json(text),
      [](const OutboxItem& i) { return std::optional<std::string>(i.to_json()); },
      &OutboxItem::from_json);
  round_trip<StoredPin>(
      StoredPin::from_json(text),
      [](const StoredPin& p) { return std::optional<std::string>(p.to_json()); },
      &StoredPin::from_json);
  return 0;
}
