#pragma once

// What the outbox holds: the item to send and a row as the pipeline sees it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "store/keys.h"

namespace orlind::store {

// An item's content: written as base64 text, a third of the size of a JSON array of
// numbers (a receipt row holds up to 300 ids and is rewritten as each one joins); items
// written before schema step 18 hold the array, which still reads.
struct ContentCodec {
  static void write(json::Writer& w, const Bytes& v);
  static std::expected<void, json::Error> read(json::Reader& r, Bytes& v);
};

struct OutboxItem {
  std::string peer_user_id;
  Bytes content;
  bool sync_own_devices = false;
  bool urgent = false;
  Bytes salt;
  std::vector<std::string> recipients;
  std::vector<Bytes> own_keys;

  static constexpr auto json_fields() {
    using json::field;
    using O = OutboxItem;
    return json::fields(field("peer_user_id", &O::peer_user_id), field("content", &O::content).coded<ContentCodec>(),
                        field("sync_own_devices", &O::sync_own_devices),
                        field("urgent", &O::urgent), field("salt", &O::salt).defaulted(),
                        field("recipients", &O::recipients).omit_empty(),
                        field("own_keys", &O::own_keys).omit_empty());
  }

  std::string to_json() const;
  static std::optional<OutboxItem> from_json(std::string_view json);

  bool operator==(const OutboxItem&) const = default;
};

struct OutboxEntry {
  OutboxItem item;
  std::optional<std::string> message_id;
  std::optional<Bytes> prepared;
  std::int64_t n = 0;
  std::uint32_t attempts = 0;
  bool low = false;
};

// The fixed statements the pipeline walks the outbox with; callers never
// hand the store SQL of their own.
enum class OutboxWalk {
  next_of_class,  // the next row after the cursor whose `low` equals the class
  next_any,       // the next row after the cursor
};

}  // namespace orlind::store
