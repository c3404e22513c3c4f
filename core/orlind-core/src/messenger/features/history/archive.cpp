/*
 * Turns archive records into lines of JSON and back, with the codecs for the base64 fields and
 * attachments inside them. `write_line` puts the kind under "t" and then the record's own members.
 * `read_line` goes over the same text with a fresh reader each time: once to refuse repeated keys,
 * once to find "t", and for a known kind once more to fill its struct. No state is kept between
 * calls, and `unique_keys` offers the first of these checks for other JSON text.
 */
#include "messenger/features/history/archive.h"

#include <set>

#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::json {

using messenger::history::ArchivedAttachment;
using messenger::history::Base64;

void Codec<Base64>::write(Writer& w, const Base64& v) {
  w.string(util::to_base64(v.bytes));
}

// The offset is taken before the string is read, so a base64 error points at the start of the
// value. `v` changes only once the whole text has been decoded.
std::expected<void, Error> Codec<Base64>::read(Reader& r, Base64& v) {
  const std::size_t at = r.offset();
  auto text = r.read_string();
  ORLIND_TRY(text);
  auto bytes = util::from_base64(*text);
  if (!bytes) return std::unexpected(Error{ErrorKind::wrong_type, "not base64", at});
  v.bytes = std::move(*bytes);
  return {};
}

// The stored members go straight into the open object, so "thumb" and "wave" stand beside them and
// not one level down. An absent one leaves out its key.
void Codec<ArchivedAttachment>::write(Writer& w, const ArchivedAttachment& v) {
  w.begin_object();
  write_members(w, v.stored);
  if (v.thumb) {
    w.key("thumb");
    Codec<Base64>::write(w, Base64{*v.thumb});
  }
  if (v.wave) {
    w.key("wave");
    Codec<Base64>::write(w, Base64{*v.wave});
  }
  w.end_object();
}

std::expected<void, Error> Codec<ArchivedAttachment>::read(Reader& r, ArchivedAttachment& v) {
  if (auto kind = r.peek(); !kind || *kind != Kind::object)
    return r.fail(ErrorKind::wrong_type, "expected an attachment object");
  // `read_record` passes the keys that `stored` does not have to the lambda, so a second "thumb"
  // or "wave" has to be caught here.
  bool seen_thumb = false, seen_wave = false;
  const auto extra = [&](const std::string& key, Reader& in) -> std::expected<void, Error> {
    if (key != "thumb" && key != "wave") return in.skip_value();
    bool& seen = key == "thumb" ? seen_thumb : seen_wave;
    if (seen) return in.fail(ErrorKind::repeated_key, "repeated key");
    seen = true;
    std::optional<Base64> value;
    if (auto got = Codec<std::optional<Base64>>::read(in, value); !got) return got;
    auto& slot = key == "thumb" ? v.thumb : v.wave;
    // A value that reads as absent leaves the slot as it was.
    if (value) slot = std::move(value->bytes);
    return {};
  };
  return read_record(r, v.stored, extra);
}

}  // namespace orlind::json

namespace orlind::messenger::history {

namespace {

// These names and the comparisons in `read_line` must stay in step: a kind missing here is written
// as "unknown", and one missing there reads back as `Unknown`.
template <typename T>
constexpr std::string_view kind_name() {
  if constexpr (std::is_same_v<T, Header>) return "header";
  if constexpr (std::is_same_v<T, Profile>) return "profile";
  if constexpr (std::is_same_v<T, ArchivedContact>) return "contact";
  if constexpr (std::is_same_v<T, Group>) return "group";
  if constexpr (std::is_same_v<T, ArchivedMessage>) return "message";
  if constexpr (std::is_same_v<T, ArchivedChat>) return "chat";
  if constexpr (std::is_same_v<T, End>) return "end";
  return "unknown";
}

// Skips "t" (checked once by the first pass) and every key the record does not know.
std::expected<void, json::Error> skip_other(const std::string&, json::Reader& r) {
  return r.skip_value();
}

template <typename T>
std::expected<Record, std::string> read_as(std::string_view line) {
  T value{};
  json::Reader r(line);
  if (auto got = json::read_record(r, value, skip_other); !got)
    return std::unexpected(got.error().message);
  // Refuses text that is left over after the object.
  if (auto end = r.finish(); !end) return std::unexpected(end.error().message);
  return Record(std::move(value));
}

// Passes over one value, refusing a key that occurs twice in any object at any depth (the
// record readers catch repeats only of the keys they know). Depth is bounded by the reader.
std::expected<void, json::Error> check_keys(json::Reader& r) {
  auto kind = r.peek();
  ORLIND_TRY(kind);
  if (*kind == json::Kind::array) {
    if (auto b = r.begin_array(); !b) return b;
    for (;;) {
      auto more = r.next_element();
      ORLIND_TRY(more);
      if (!*more) return {};
      if (auto v = check_keys(r); !v) return v;
    }
  }
  if (*kind != json::Kind::object) return r.skip_value();
  if (auto b = r.begin_object(); !b) return b;
  // Each object gets its own set, so only keys of the same object clash: {"a":{"a":1}} passes,
  // while {"a":1,"a":2} fails at the second "a".
  std::set<std::string> keys;
  std::string key;
  for (;;) {
    auto more = r.next_key(key);
    ORLIND_TRY(more);
    if (!*more) return {};
    if (!keys.insert(key).second)
      return r.fail(json::ErrorKind::repeated_key, "repeated key \"" + key + "\"");
    if (auto v = check_keys(r); !v) return v;
  }
}

}  // namespace

std::string write_line(const Record& record) {
  json::Writer w;
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        w.begin_object();
        w.key("t");
        w.string(kind_name<T>());
        if constexpr (!std::is_same_v<T, Unknown>) json::write_members(w, value);
        w.end_object();
      },
      record);
  // If the writer cannot finish, the line becomes one of kind "unknown", which `read_line` accepts
  // as `Unknown`.
  std::string line = std::move(w).finish().value_or(std::string("{\"t\":\"unknown\"}"));
  line.push_back('\n');
  return line;
}

bool unique_keys(std::string_view text) {
  json::Reader r(text);
  return check_keys(r) && r.finish();
}

std::expected<Record, std::string> read_line(std::string_view line) {
  // First pass: the whole line is one object without a repeated key; then its kind,
  // wherever "t" stands.
  std::optional<std::string> t;
  {
    json::Reader r(line);
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error().message);
    if (*kind != json::Kind::object) return std::unexpected("a line is not an object");
    if (auto checked = check_keys(r); !checked) return std::unexpected(checked.error().message);
    if (auto end = r.finish(); !end) return std::unexpected(end.error().message);
  }
  {
    // The first reader has used up its text, so the search starts on a new one. "t" may come last,
    // and the check above leaves at most one; a "t" that is not a string rejects the line.
    json::Reader r(line);
    if (auto b = r.begin_object(); !b) return std::unexpected(b.error().message);
    std::string key;
    for (;;) {
      auto more = r.next_key(key);
      if (!more) return std::unexpected(more.error().message);
      if (!*more) break;
      if (key == "t") {
        auto s = r.read_string();
        if (!s) return std::unexpected(s.error().message);
        t = std::move(*s);
      } else if (auto skipped = r.skip_value(); !skipped) {
        return std::unexpected(skipped.error().message);
      }
    }
  }
  if (!t) return std::unexpected("a record without \"t\"");
  if (*t == "header") return read_as<Header>(line);
  if (*t == "profile") return read_as<Profile>(line);
  if (*t == "contact") return read_as<ArchivedContact>(line);
  if (*t == "group") return read_as<Group>(line);
  if (*t == "message") return read_as<ArchivedMessage>(line);
  if (*t == "chat") return read_as<ArchivedChat>(line);
  if (*t == "end") return read_as<End>(line);
  // An unfamiliar kind is no error, but its line has still had to pass the checks above.
  return Record(Unknown{});
}

}  // namespace orlind::messenger::history
