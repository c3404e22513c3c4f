#include "crypto/olm/detail/pickle_json.h"

#include <charconv>
#include <set>
#include <string>
#include <vector>

namespace orlind::crypto::olm_detail {

namespace {
struct RepeatedKey {};
}  // namespace

std::optional<Json> parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> seen;
  auto callback = [&seen](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!seen.back().insert(parsed.get<std::string>()).second) throw RepeatedKey{};
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true);
    return value;
  } catch (const RepeatedKey&) {
    return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

void scrub(Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
    case Json::value_t::array:
      for (auto& v : value) scrub(v);
      break;
    case Json::value_t::number_unsigned:
      value.get_ref<Json::number_unsigned_t&>() = 0;
      break;
    case Json::value_t::number_integer:
      value.get_ref<Json::number_integer_t&>() = 0;
      break;
    case Json::value_t::string: {
      auto& s = value.get_ref<Json::string_t&>();
      wipe(s.data(), s.size());
      break;
    }
    default:
      break;
  }
  value = nullptr;
}

namespace {

void put(SecretBytes& out, std::string_view text) { out.append(crypto::bytes_of(text)); }

template <class T>
void put_number(SecretBytes& out, T value) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  put(out, std::string_view(buf, static_cast<std::size_t>(end - buf)));
  wipe(buf, sizeof buf);
}

void put_string(SecretBytes& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  put(out, "\"");
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      const char esc[2] = {'\\', c};
      put(out, std::string_view(esc, 2));
    } else if (c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f') {
      const char letter = c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : c == '\b' ? 'b' : 'f';
      const char esc[2] = {'\\', letter};
      put(out, std::string_view(esc, 2));
    } else if (u < 0x20) {
      const char esc[6] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
      put(out, std::string_view(esc, 6));
    } else {
      put(out, std::string_view(&c, 1));
    }
  }
  put(out, "\"");
}

// The same compact text as nlohmann's dump, written straight into wiping memory so that
// no growing string leaves copies of key bytes behind.
void write(const Json& v, SecretBytes& out) {
  switch (v.type()) {
    case Json::value_t::object: {
      put(out, "{");
      bool first = true;
      for (const auto& [k, member] : v.items()) {
        if (!first) put(out, ",");
        first = false;
        put_string(out, k);
        put(out, ":");
        write(member, out);
      }
      put(out, "}");
      break;
    }
    case Json::value_t::array: {
      put(out, "[");
      bool first = true;
      for (const auto& e : v) {
        if (!first) put(out, ",");
        first = false;
        write(e, out);
      }
      put(out, "]");
      break;
    }
    case Json::value_t::string:
      put_string(out, v.get_ref<const Json::string_t&>());
      break;
    case Json::value_t::boolean:
      put(out, v.get<bool>() ? "true" : "false");
      break;
    case Json::value_t::number_unsigned:
      put_number(out, v.get<std::uint64_t>());
      break;
    case Json::value_t::number_integer:
      put_number(out, v.get<std::int64_t>());
      break;
    case Json::value_t::number_float:
      put(out, v.dump());  // no pickle holds a float; kept for completeness
      break;
    default:
      put(out, "null");
      break;
  }
}

}  // namespace

SecretBytes dump_secret(const Json& value) {
  SecretBytes out;
  write(value, out);
  return out;
}

Json byte_array(std::span<const std::uint8_t> bytes) {
  Json a = Json::array();
  for (std::uint8_t b : bytes) a.push_back(static_cast<unsigned>(b));
  return a;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> as_u64(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    auto v = value->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_i64(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    auto v = value->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
  }
  return std::nullopt;
}

bool as_bytes(const Json* value, std::span<std::uint8_t> out) {
  if (!value || !value->is_array() || value->size() != out.size()) return false;
  std::size_t i = 0;
  for (const auto& e : *value) {
    auto b = as_u64(&e);
    if (!b || *b > 255) return false;
    out[i++] = static_cast<std::uint8_t>(*b);
  }
  return true;
}

std::optional<Bytes> as_byte_vector(const Json* value) {
  if (!value || !value->is_array()) return std::nullopt;
  Bytes out(value->size());
  if (!as_bytes(value, out)) return std::nullopt;
  return out;
}

}  // namespace orlind::crypto::olm_detail
