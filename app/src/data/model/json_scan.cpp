/*
 * Walks JSON text byte by byte, checking it and handing back views into the caller's bytes, so a
 * span is good only while those bytes live. A value is chosen by its first byte, and containers
 * call back into the same dispatch for their members. A false return means giving up, with the
 * position left wherever the walk stood. Decoding escapes is a second step, done only for strings
 * whose text is wanted, and it relies on the walk having checked them.
 */
#include "data/model/json_scan.h"

#include <array>

#include "data/model/event_stream.h"

namespace orlind::app {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `p` as a UTF-16 unit, or -1.
int hexUnit(const char* p) {
  // The caller makes sure four bytes are there. "00e9" gives 14 * 16 + 9 = 233.
  int unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = hexValue(p[i]);
    if (v < 0) return -1;
    unit = unit * 16 + v;
  }
  return unit;
}

// The bytes a string holds as they are: printable ASCII but the quote and the backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  // Bytes from 0x80 on stay false, so the string loop stops at them and notes that UTF-8 must be
  // checked.
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace

bool JsonWalk::value(JsonSpan* out) {
  switch (peek()) {
    case '"': return string(out);
    case '{': {
      const char* start = _p;
      // Each nested value comes back through here, and the depth limit in `enter` bounds this
      // recursion.
      if (!object([this](QByteArrayView) { return value(); })) return false;
      if (out) *out = {JsonSpan::Kind::object, QByteArrayView(start, _p), false};
      return true;
    }
    case '[': {
      const char* start = _p;
      if (!array([this](int) { return value(); })) return false;
      if (out) *out = {JsonSpan::Kind::array, QByteArrayView(start, _p), false};
      return true;
    }
    case 't': return word("true", JsonSpan::Kind::boolean, out);
    case 'f': return word("false", JsonSpan::Kind::boolean, out);
    case 'n': return word("null", JsonSpan::Kind::null, out);
    // The 0 that `peek` gives at the end lands here too and fails for want of a digit.
    default: return number(out);
  }
}

bool JsonWalk::word(QByteArrayView w, JsonSpan::Kind kind, JsonSpan* out) {
  if (_end - _p < w.size() || QByteArrayView(_p, w.size()) != w) return false;
  if (out) *out = {kind, QByteArrayView(_p, w.size()), false};
  _p += w.size();
  return true;
}

// Plain decimals only: an exponent, or more digits than a double holds exactly, is left
// to the full parser, whose reading of those may differ.
bool JsonWalk::number(JsonSpan* out) {
  const char* start = _p;
  if (_p < _end && *_p == '-') ++_p;
  if (_p >= _end || !isDigit(*_p)) return false;
  // A leading zero stands alone: for "01" the walk stops before the 1, and the caller then fails
  // on finding no comma or closing bracket.
  if (*_p == '0') {
    ++_p;
  } else {
    while (_p < _end && isDigit(*_p)) ++_p;
  }
  if (_p < _end && *_p == '.') {
    ++_p;
    if (_p >= _end || !isDigit(*_p)) return false;
    while (_p < _end && isDigit(*_p)) ++_p;
  }
  if (_p < _end && (*_p == 'e' || *_p == 'E')) return false;
  // The sign and the point count towards the 15 bytes, so a passing number has at most 15 digits.
  if (_p - start > 15) return false;
  if (out) *out = {JsonSpan::Kind::number, QByteArrayView(start, _p), false};
  return true;
}

bool JsonWalk::string(JsonSpan* out) {
  ++_p;  // the opening quote
  const char* start = _p;
  bool escaped = false;
  bool wide = false;
  while (_p < _end) {
    if (kPlain[static_cast<unsigned char>(*_p)]) {
      ++_p;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(*_p);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c >= 0x80) {
      wide = true;
    } else if (c == '\\') {
      escaped = true;
      if (++_p >= _end) return false;
      const char e = *_p;
      if (e == 'u') {
        // Five bytes are the 'u' and its four digits. Skipping four lands on the last digit, and
        // the shared step below passes it.
        if (_end - _p < 5 || hexUnit(_p + 1) < 0) return false;
        _p += 4;
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' &&
                 e != 'r' && e != 't') {
        return false;
      }
    }
    ++_p;
  }
  if (_p >= _end) return false;
  const QByteArrayView raw(start, _p);
  ++_p;  // the closing quote
  // Checked once over the whole string, and only when a byte beyond ASCII was met.
  if (wide && !isStrictUtf8(raw)) return false;
  if (out) {
    out->kind = JsonSpan::Kind::string;
    out->raw = raw;
    out->escaped = escaped;
  }
  return true;
}

std::optional<QString> jsonSpanText(const JsonSpan& span) {
  if (span.kind != JsonSpan::Kind::string) return std::nullopt;
  if (!span.escaped) return QString::fromUtf8(span.raw);
  QString out;
  out.reserve(span.raw.size());
  const char* p = span.raw.data();
  const char* end = p + span.raw.size();
  while (p < end) {
    const char* run = p;
    while (p < end && *p != '\\') ++p;
    // A run ends at a backslash or the end, never inside a multi-byte character, so it converts on
    // its own.
    if (p > run) out += QString::fromUtf8(run, p - run);
    if (p >= end) break;
    const char e = p[1];
    p += 2;
    switch (e) {
      case 'b': out += QChar(0x08); break;
      case 'f': out += QChar(0x0C); break;
      case 'n': out += QChar(0x0A); break;
      case 'r': out += QChar(0x0D); break;
      case 't': out += QChar(0x09); break;
      case 'u': {
        const int unit = hexUnit(p);
        p += 4;
        // A low half met first has no partner before it.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A high surrogate counts only with its low half right behind it.
          const int low = end - p >= 6 && p[0] == '\\' && p[1] == 'u' ? hexUnit(p + 2) : -1;
          if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
          out += QChar(char16_t(unit));
          out += QChar(char16_t(low));
          p += 6;
          break;
        }
        out += QChar(char16_t(unit));
        break;
      }
      default: out += QLatin1Char(e); break;  // '"', '\\', '/'
    }
  }
  return out;
}

}  // namespace orlind::app
