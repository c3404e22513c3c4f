/*
 * Converts a backup extra to and from a JSON object whose member "t" names the alternative it
 * holds. Reading has two phases: a loop notes what each known member held, and the tag is judged
 * only after the object has ended, so "t" may stand anywhere in it. A missing, repeated or wrongly
 * typed member therefore fails only a record that needs it, while malformed JSON fails at once.
 * Unknown members are skipped, and an unknown tag gives Other, which keeps no content: writing it
 * back yields just the tag "other".
 */
#include "messenger/backup/extras.h"

#include <optional>

#include "json/reader.h"
#include "json/writer.h"

namespace orlind::messenger::backup_extras {
namespace {

// What one member held as this reader saw it: a text, an object of texts, or something else.
struct Seen {
  // Counts every occurrence whatever its type, so 0 tells a missing member from one of the wrong
  // type, and 2 or more marks a repeat.
  int times = 0;
  std::optional<std::string> text;
  std::optional<std::map<std::string, std::string>> texts;
};

// On failure the reader is left inside the object, so a caller that wants to carry on must pass a
// copy.
std::expected<std::map<std::string, std::string>, json::Error> read_texts(json::Reader& r) {
  std::map<std::string, std::string> out;
  if (auto b = r.begin_object(); !b) return std::unexpected(b.error());
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    auto value = r.read_string();
    if (!value) return std::unexpected(value.error());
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
  if (auto b = r.begin_object(); !b) return std::unexpected(b.error());
  std::optional<std::string> tag;
  Seen photo_id, data, meta;
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (key == "t") {
      if (tag) return r.fail(json::ErrorKind::repeated_key, "\"t\" given twice");
      auto t = r.read_string();
      if (!t) return std::unexpected(t.error());
      tag = std::move(*t);
      continue;
    }
    Seen* seen = key == "photo_id" ? &photo_id
                 : key == "data"   ? &data
                 : key == "meta"   ? &meta
                                   : nullptr;
    if (seen == nullptr) {
      if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
      continue;
    }
    ++seen->times;
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == json::Kind::string) {
      auto t = r.read_string();
      if (!t) return std::unexpected(t.error());
      seen->text = std::move(*t);
    } else if (*kind == json::Kind::object && seen == &meta) {
      // Read on a copy first: an object of other values counts only for a record that needs it.
      json::Reader probe = r;
      // Only success moves the real reader past the object. After a failure it still stands at the
      // object's start, so skip_value can pass the whole value. The error of read_texts is dropped
      // here: {"a":1} and a key given twice both leave `texts` unset, which a "settings" record
      // later reports as wrong_type.
      if (auto texts = read_texts(probe)) {
        seen->texts = std::move(*texts);
        r = probe;
      } else if (auto s = r.skip_value(); !s) {
        return std::unexpected(s.error());
      }
    } else if (auto s = r.skip_value(); !s) {
      return std::unexpected(s.error());
    }
  }
  if (auto f = r.finish(); !f) return std::unexpected(f.error());
  if (!tag) return std::unexpected(r.error(json::ErrorKind::missing_key, "no \"t\""));

  // The count is checked before the type: {"t":"bots","data":"x","data":"y"} reaches a count of 2
  // and fails as repeated_key, although a text was stored. The text is moved out, so each member
  // can be asked for only once per parse.
  const auto text = [&](Seen& s, const char* name) -> std::expected<std::string, json::Error> {
    if (s.times == 0) return std::unexpected(r.error(json::ErrorKind::missing_key, name));
    if (s.times > 1) return std::unexpected(r.error(json::ErrorKind::repeated_key, name));
    if (!s.text) return std::unexpected(r.error(json::ErrorKind::wrong_type, name));
    return std::move(*s.text);
  };
  if (*tag == "own_photo") {
    auto id = text(photo_id, "photo_id");
    if (!id) return std::unexpected(id.error());
    auto bytes = text(data, "data");
    if (!bytes) return std::unexpected(bytes.error());
    return OwnPhoto{std::move(*id), std::move(*bytes)};
  }
  if (*tag == "bots") {
    auto bytes = text(data, "data");
    if (!bytes) return std::unexpected(bytes.error());
    return Bots{std::move(*bytes)};
  }
  if (*tag == "settings") {
    if (meta.times == 0) return std::unexpected(r.error(json::ErrorKind::missing_key, "meta"));
    if (meta.times > 1) return std::unexpected(r.error(json::ErrorKind::repeated_key, "meta"));
    if (!meta.texts) return std::unexpected(r.error(json::ErrorKind::wrong_type, "meta"));
    return Settings{std::move(*meta.texts)};
  }
  return Other{};
}

}  // namespace orlind::messenger::backup_extras
