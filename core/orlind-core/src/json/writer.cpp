#include "json/writer.h"

#include <array>
#include <cmath>

#include "util/utf8.h"

namespace orlind::json {

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!started_.empty()) {
    if (started_.back()) out_.push_back(',');
    started_.back() = true;
  }
}

void Writer::raw_value(std::string_view json) {
  before_value();
  out_.append(json);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  started_.push_back(false);
}

void Writer::end_object() {
  out_.push_back('}');
  started_.pop_back();
}

void Writer::key(std::string_view name) {
  before_value();
  write_string(name);
  out_.push_back(':');
  after_key_ = true;
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  started_.push_back(false);
}

void Writer::end_array() {
  out_.push_back(']');
  started_.pop_back();
}

void Writer::byte_array(std::span<const std::uint8_t> bytes) {
  // Byte strings are the bulk of most records: each value's digits come from a table.
  struct Digits {
    char text[4];
    std::uint8_t size;
  };
  static constexpr auto table = [] {
    std::array<Digits, 256> t{};
    for (int v = 0; v < 256; ++v) {
      auto& d = t[static_cast<std::size_t>(v)];
      if (v >= 100) d.text[d.size++] = static_cast<char>('0' + v / 100);
      if (v >= 10) d.text[d.size++] = static_cast<char>('0' + v / 10 % 10);
      d.text[d.size++] = static_cast<char>('0' + v % 10);
    }
    return t;
  }();
  before_value();
  out_.reserve(out_.size() + 2 + bytes.size() * 4);
  out_.push_back('[');
  bool first = true;
  for (const std::uint8_t b : bytes) {
    if (!first) out_.push_back(',');
    first = false;
    const auto& d = table[b];
    out_.append(d.text, d.size);
  }
  out_.push_back(']');
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::string(std::string_view text) {
  before_value();
  write_string(text);
}

void Writer::write_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Keys and most texts are plain ASCII: such a run goes in at once.
    std::size_t run = pos;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++run;
    }
    if (run > pos) {
      out_.append(text.data() + pos, run - pos);
      pos = run;
      continue;
    }
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x80) {
      std::size_t next = pos;
      if (util::next_scalar(text, next)) {
        out_.append(text.substr(pos, next - pos));
      } else {
        out_ += "\xEF\xBF\xBD";
      }
      pos = next;
      continue;
    }
    switch (b) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default:
        if (b < 0x20) {
          out_ += "\\u00";
          out_.push_back(kHex[b >> 4]);
          out_.push_back(kHex[b & 0x0F]);
        } else {
          out_.push_back(static_cast<char>(b));
        }
    }
    ++pos;
  }
  out_.push_back('"');
}

template <typename F>
void Writer::finite_number(F value) {
  before_value();
  if (!std::isfinite(value)) {
    if (!error_) error_ = Error{ErrorKind::not_finite, "non-finite number", out_.size()};
    out_ += "null";  // keeps the text well-formed; finish() reports the failure
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void Writer::number(double value) {
  finite_number(value);
}
void Writer::number(float value) {
  finite_number(value);
}

std::expected<std::string, Error> Writer::finish() && {
  if (error_) return std::unexpected(*error_);
  return std::move(out_);
}

}  // namespace orlind::json
