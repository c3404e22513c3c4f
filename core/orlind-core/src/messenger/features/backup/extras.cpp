/*
 * Turns the archive's own records into single JSON lines and back. Writing puts the tag first,
 * while reading accepts the members in any order: it collects what each known member held, and
 * judges them only once the whole object is read and the tag is known. A malformed member
 * therefore matters only to a record that uses it.
 */
#include "messenger/features/backup/extras.h"

#include <optional>

#include "json/reader.h"
#include "json/writer.h"
#include "util/expected.h"

namespace orlind::messenger::backup_extras {
namespace {

// What one member held as this reader saw it: a text, an object of texts, or something else.
struct Seen {
  // Counts every occurrence, including those of the wrong type, so that a missing, a repeated and
  // a mistyped member can be told apart later.
  int times = 0;
  std::optional<std::string> text;
  std::optional<std::map<std::string, std::string>> texts;
};

// Reads an object whose values must all be strings; an empty object gives an empty map. On failure
// the reader may stand in the middle of the object, so the caller passes a copy.
std::expected<std::map<std::string, std::string>, json::Error> read_texts(json::Reader& r) {
  std::map<std::string, std::string> out;
  ORLIND_TRY(r.begin_object());
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    ORLIND_TRY(more);
    if (!*more) return out;
    auto value = r.read_string();
    ORLIND_TRY(value);
    // emplace leaves an existing entry alone and reports false, which is how a repeated key shows.
    if (!out.emplace(key, std::move(*value)).second) {
      return r.fail(json::ErrorKind::repeated_key, "a meta key given twice");
    }
  }
}

}  // namespace

std::string serialise(const Extra& extra) {
  json::Writer w;
  w.begin_object();
  w.key("t");
  if (const auto* p = std::get_if<OwnPhoto>(&extra)) {
    w.string("own_photo");
    w.key("photo_id");
    w.string(p->photo_id);
    w.key("data");
    w.string(p->data);
  } else if (const auto* st = std::get_if<Settings>(&extra)) {
    w.string("settings");
    w.key("meta");
    w.begin_object();
    for (const auto& [key, value] : st->meta) {  // a std::map: ascending byte order
      w.key(key);
      w.string(value);
    }
    w.end_object();
  } else if (const auto* b = std::get_if<Bots>(&extra)) {
    w.string("bots");
    w.key("data");
    w.string(b->data);
  } else {
    w.string("other");
  }
  w.end_object();
  return w.text();
}

std::expected<Extra, json::Error> parse(std::string_view line) {
  json::Reader r(line);
  ORLIND_TRY(r.begin_object());
  std::optional<std::string> tag;
  Seen photo_id, data, meta;
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    ORLIND_TRY(more);
    if (!*more) break;
    if (key == "t") {
      // A second tag fails at once, while repeats of the other known members are only counted
      // until the tag tells whether they matter.
      if (tag) return r.fail(json::ErrorKind::repeated_key, "\"t\" given twice");
      auto t = r.read_string();
      ORLIND_TRY(t);
      tag = std::move(*t);
      continue;
    }
    Seen* seen = key == "photo_id" ? &photo_id
                 : key == "data"   ? &data
                 : key == "meta"   ? &meta
                                   : nullptr;
    // Unknown members are stepped over, so a record with additional fields still reads.
    if (seen == nullptr) {
      ORLIND_TRY(r.skip_value());
      continue;
    }
    ++seen->times;
    auto kind = r.peek();
    ORLIND_TRY(kind);
    if (*kind == json::Kind::string) {
      auto t = r.read_string();
      ORLIND_TRY(t);
      seen->text = std::move(*t);
    } else if (*kind == json::Kind::object && seen == &meta) {
      // Read on a copy first: an object of other values counts only for a record that needs it.
      json::Reader probe = r;
      if (auto texts = read_texts(probe)) {
        seen->texts = std::move(*texts);
        // Success moves the real reader past the object. After a failed probe it still stands at
        // the start, so skip_value can pass over the whole value.
        r = probe;
      } else if (auto s = r.skip_value(); !s) {
        return std::unexpected(s.error());
      }
    } else if (auto s = r.skip_value(); !s) {
      return std::unexpected(s.error());
    }
  }
  ORLIND_TRY(r.finish());
  if (!tag) return std::unexpected(r.error(json::ErrorKind::missing_key, "no \"t\""));

  // Checks in the order missing, repeated, wrong type. The text is moved out, so each member can
  // be fetched once. A bots record with "data" given twice fails here.
  const auto text = [&](Seen& s, const char* name) -> std::expected<std::string, json::Error> {
    if (s.times == 0) return std::unexpected(r.error(json::ErrorKind::missing_key, name));
    if (s.times > 1) return std::unexpected(r.error(json::ErrorKind::repeated_key, name));
    if (!s.text) return std::unexpected(r.error(json::ErrorKind::wrong_type, name));
    return std::move(*s.text);
  };
  if (*tag == "own_photo") {
    auto id = text(photo_id, "photo_id");
    ORLIND_TRY(id);
    auto bytes = text(data, "data");
    ORLIND_TRY(bytes);
    return OwnPhoto{std::move(*id), std::move(*bytes)};
  }
  if (*tag == "bots") {
    auto bytes = text(data, "data");
    ORLIND_TRY(bytes);
    return Bots{std::move(*bytes)};
  }
  if (*tag == "settings") {
    // Same three checks as the lambda above, for the object of texts. An empty "meta" object is
    // accepted and gives Settings without entries.
    if (meta.times == 0) return std::unexpected(r.error(json::ErrorKind::missing_key, "meta"));
    if (meta.times > 1) return std::unexpected(r.error(json::ErrorKind::repeated_key, "meta"));
    if (!meta.texts) return std::unexpected(r.error(json::ErrorKind::wrong_type, "meta"));
    return Settings{std::move(*meta.texts)};
  }
  // The unknown tag itself is not kept, so writing this value again yields the tag "other" and no
  // further members.
  return Other{};
}

}  // namespace orlind::messenger::backup_extras
