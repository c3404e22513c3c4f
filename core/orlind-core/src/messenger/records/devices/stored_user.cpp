#include "messenger/records/devices/stored_user.h"

#include <string>
#include <string_view>

#include "util/expected.h"

namespace orlind::json {

namespace {

// Copies one value from the reader to the writer; the reader bounds the nesting.
std::expected<void, Error> copy_value(Reader& r, Writer& w) {
  auto kind = r.peek();
  ORLIND_TRY(kind);
  switch (*kind) {
    case Kind::null:
      if (auto n = r.read_null(); !n) return n;
      w.null();
      return {};
    case Kind::boolean: {
      auto b = r.read_bool();
      ORLIND_TRY(b);
      w.boolean(*b);
      return {};
    }
    case Kind::number: {
      auto n = r.read_integer<std::uint64_t>();
      ORLIND_TRY(n);
      w.integer(*n);
      return {};
    }
    case Kind::string: {
      auto s = r.read_string();
      ORLIND_TRY(s);
      w.string(*s);
      crypto::wipe(*s);
      return {};
    }
    case Kind::object: {
      if (auto b = r.begin_object(); !b) return b;
      w.begin_object();
      std::string key;
      while (true) {
        auto more = r.next_key(key);
        ORLIND_TRY(more);
        if (!*more) break;
        w.key(key);
        if (auto c = copy_value(r, w); !c) return c;
      }
      w.end_object();
      return {};
    }
    case Kind::array: {
      if (auto b = r.begin_array(); !b) return b;
      w.begin_array();
      while (true) {
        auto more = r.next_element();
        ORLIND_TRY(more);
        if (!*more) break;
        if (auto c = copy_value(r, w); !c) return c;
      }
      w.end_array();
      return {};
    }
  }
  return r.fail(ErrorKind::wrong_type, "unexpected value");
}

// True for an object that copy_value would write back unchanged, as far as a quick look
// can tell: no white space, no escapes, only plain integers, strings of printable ASCII and
// the literals; anything else takes the full copy. Brackets must pair up in order.
bool in_written_form(std::string_view t) {
  if (t.size() < 2 || t.front() != '{') return false;
  std::string depth;
  bool in_string = false;
  char before = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (in_string) {
      if (c == '"') in_string = false;
      else if (c == '\\' || static_cast<unsigned char>(c) < 0x20 ||
               static_cast<unsigned char>(c) > 0x7e)
        return false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      depth.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      if (depth.empty() || depth.back() != c) return false;
      depth.pop_back();
      if (depth.empty() && i + 1 != t.size()) return false;
    } else if (c >= '0' && c <= '9') {
      // A leading zero is left to the full copy to judge.
      if (c == '0' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9' &&
          !(before >= '0' && before <= '9'))
        return false;
    } else if (c == ',' || c == ':') {
    } else if (c >= 'a' && c <= 'z') {
      // Letters outside strings belong to true, false and null, never to a number.
      if ((before >= '0' && before <= '9') || before == '-') return false;
      const std::string_view rest = t.substr(i);
      std::size_t n = 0;
      if (rest.starts_with("true") || rest.starts_with("null")) n = 4;
      else if (rest.starts_with("false")) n = 5;
      else return false;
      i += n - 1;
      before = 'l';
      continue;
    } else {
      return false;  // white space, signs, fractions and anything else
    }
    before = c;
  }
  return depth.empty() && !in_string;
}

}  // namespace

void Codec<messenger::devices::SessionPickle>::write(Writer& w,
                                                      const messenger::devices::SessionPickle& v) {
  const std::string_view text(reinterpret_cast<const char*>(v.json.data()), v.json.size());
  // A pickle in the writer's own form (a session's output, or the text it was read from)
  // goes in as it is instead of being parsed and written again for every record write.
  if (v.own || in_written_form(text)) {
    w.raw_value(text);
    return;
  }
  Reader r(text);
  auto kind = r.peek();
  if (!kind || *kind != Kind::object) {
    w.fail(Error{ErrorKind::wrong_type, "session pickle is not an object", 0});
    return;
  }
  if (auto c = copy_value(r, w); !c) w.fail(c.error());
}

std::expected<void, Error> Codec<messenger::devices::SessionPickle>::read(
    Reader& r, messenger::devices::SessionPickle& v) {
  auto kind = r.peek();
  ORLIND_TRY(kind);
  if (*kind != Kind::object) return r.fail(ErrorKind::wrong_type, "expected a session pickle");
  Writer w;
  if (auto c = copy_value(r, w); !c) return c;
  auto text = std::move(w).finish();
  ORLIND_TRY(text);
  v.json = crypto::SecretBytes::from_text(*text);
  crypto::wipe(*text);
  return {};
}

void Codec<messenger::devices::LeftDevice>::write(Writer& w,
                                                   const messenger::devices::LeftDevice& v) {
  w.begin_array();
  Codec<std::uint32_t>::write(w, v.first);
  Codec<std::vector<std::uint8_t>>::write(w, v.second);
  w.end_array();
}

std::expected<void, Error> Codec<messenger::devices::LeftDevice>::read(
    Reader& r, messenger::devices::LeftDevice& v) {
  if (auto b = r.begin_array(); !b) return b;
  auto element = [&]() -> std::expected<void, Error> {
    auto more = r.next_element();
    ORLIND_TRY(more);
    if (!*more) return r.fail(ErrorKind::invalid_length, "left device needs two elements");
    return {};
  };
  if (auto e = element(); !e) return e;
  if (auto c = Codec<std::uint32_t>::read(r, v.first); !c) return c;
  if (auto e = element(); !e) return e;
  if (auto c = Codec<std::vector<std::uint8_t>>::read(r, v.second); !c) return c;
  auto more = r.next_element();
  ORLIND_TRY(more);
  if (*more) return r.fail(ErrorKind::invalid_length, "left device has more than two elements");
  return {};
}

}  // namespace orlind::json
