// JSON forms of the store's records, on the strict record codec.

#include "json/record.h"
#include "store/body.h"
#include "store/chat_records.h"
#include "store/net_path.h"
#include "store/outbox_item.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::store {

namespace {

// Looks the value up in the table that json_enum_names returns for its type; E{} merely selects
// the overload. A value outside the table gives an empty view.
template <typename E>
std::string_view enum_name(E value) {
  for (const auto& [v, name] : json_enum_names(E{})) {
    if (v == value) return name;
  }
  return {};
}

// The reverse lookup, by exact text: "Low" gives MediaQuality::Low, while "low" gives nothing.
template <typename E>
std::optional<E> enum_named(std::string_view name) {
  for (const auto& [v, known] : json_enum_names(E{})) {
    if (known == name) return v;
  }
  return std::nullopt;
}

// Writing a record of texts, integers and byte strings cannot fail.
template <typename T>
std::string write_json(const T& value) {
  return json::to_json(value).value_or(std::string());
}

// Folds every parse error into nullopt, so callers learn that the text did not read but not why.
template <typename T>
std::optional<T> read_json(std::string_view text) {
  auto value = json::from_json<T>(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::string_view name_of(AttachmentKind kind) {
  return enum_name(kind);
}
std::string_view name_of(MediaQuality quality) {
  return enum_name(quality);
}
std::string_view name_of(CallOutcome outcome) {
  return enum_name(outcome);
}
std::optional<AttachmentKind> attachment_kind_named(std::string_view name) {
  return enum_named<AttachmentKind>(name);
}
std::optional<MediaQuality> media_quality_named(std::string_view name) {
  return enum_named<MediaQuality>(name);
}
std::optional<CallOutcome> call_outcome_named(std::string_view name) {
  return enum_named<CallOutcome>(name);
}

// Unlike the records that go through write_json, a body can fail to be written, so the result is
// optional and callers must handle its absence. The location is checked before any text is made.
std::optional<std::string> Body::to_json() const {
  if (location && !location->is_storable()) return std::nullopt;
  auto text = json::to_json(*this);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<Body> Body::from_json(std::string_view json) {
  // The body itself is only ever an object; nested records may be arrays.
  json::Reader r(json);
  auto kind = r.peek();
  if (!kind || *kind != json::Kind::object) return std::nullopt;
  Body body;
  // finish runs after the record is read and must succeed too, so a valid object followed by
  // further text is refused.
  if (!json::read_record(r, body) || !r.finish()) return std::nullopt;
  return body;
}

std::string net_path_to_json(const NetPath& record) {
  return write_json(record);
}
std::optional<NetPath> net_path_from_json(std::string_view json) {
  return read_json<NetPath>(json);
}

namespace {

// Standard base64 with padding, as util::from_base64 reads it. A receipt row's content is
// encoded again as each id joins; the constant-time codec meant for keys costs several
// times as much, and an item holds no keys.
std::string content_base64(const Bytes& v) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 3 bytes give 4, 4 give 8, and none give
  // an empty string. The loops write through a raw pointer and fill exactly this length.
  out.resize((v.size() + 2) / 3 * 4);
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= v.size(); i += 3) {
    // Packs three bytes into 24 bits and cuts them into four 6-bit indexes: 4D 61 6E becomes 19,
    // 22, 5, 46, which is "TWFu".
    const std::uint32_t n = (std::uint32_t{v[i]} << 16) | (std::uint32_t{v[i + 1]} << 8) | v[i + 2];
    *o++ = digits[(n >> 18) & 63];
    *o++ = digits[(n >> 12) & 63];
    *o++ = digits[(n >> 6) & 63];
    *o++ = digits[n & 63];
  }
  // One or two bytes can be left over; the missing ones count as zero bits and '=' fills the
  // places they would have had. 4D alone gives "TQ==", and 4D 61 gives "TWE=".
  if (const std::size_t rest = v.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{v[i]} << 16;
    if (rest == 2) n |= std::uint32_t{v[i + 1]} << 8;
    *o++ = digits[(n >> 18) & 63];
    *o++ = digits[(n >> 12) & 63];
    *o++ = rest == 2 ? digits[(n >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

}  // namespace

void ContentCodec::write(json::Writer& w, const Bytes& v) {
  w.string(content_base64(v));
}

// Accepts both stored forms of the content, told apart by the kind of the next value: a string is
// decoded as base64, and anything else goes to the byte array reader. On the string path `v` is
// assigned after decoding succeeds, so a failure there leaves it as it was.
std::expected<void, json::Error> ContentCodec::read(json::Reader& r, Bytes& v) {
  auto kind = r.peek();
  ORLIND_TRY(kind);
  if (*kind != json::Kind::string) return r.read_byte_array(v);
  auto text = r.read_string();
  ORLIND_TRY(text);
  auto bytes = util::from_base64(*text);
  if (!bytes) return r.fail(json::ErrorKind::wrong_type, "content is not base64");
  v = std::move(*bytes);
  return {};
}

std::string OutboxItem::to_json() const {
  return write_json(*this);
}
std::optional<OutboxItem> OutboxItem::from_json(std::string_view json) {
  return read_json<OutboxItem>(json);
}

std::string StoredPin::to_json() const {
  return write_json(*this);
}
std::optional<StoredPin> StoredPin::from_json(std::string_view json) {
  return read_json<StoredPin>(json);
}

}  // namespace orlind::store
