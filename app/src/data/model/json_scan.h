#pragma once

// A validating walk over a JSON text that builds no document: the delta readers
// use it to pick one or two members out of each streamed event. Whatever this
// walk cannot read exactly as QJsonDocument would (an invalid text, a repeated
// member it was asked about, an escaped member name, a lone surrogate, a raw
// control character, a number with an exponent or many digits, deep nesting)
// makes it give up, and the caller reads the text with the full parser instead.

#include <QByteArrayView>
#include <QString>
#include <cstring>
#include <optional>

namespace orlind::app {

// `bytes` are the literal `word`, compared inline (member names are short).
template <qsizetype N>
inline bool sameBytes(QByteArrayView bytes, const char (&word)[N]) {
  return bytes.size() == N - 1 && std::memcmp(bytes.data(), word, N - 1) == 0;
}

// One value met by the walk; a string's bytes are those between its quotes.
struct JsonSpan {
  enum class Kind : char { none, null, boolean, number, string, array, object };
  Kind kind = Kind::none;
  QByteArrayView raw;
  bool escaped = false;  // a string with a backslash in it

  bool isString() const { return kind == Kind::string; }
  // A string equal to `word` as written (no escapes to decode).
  template <qsizetype N>
  bool is(const char (&word)[N]) const {
    return kind == Kind::string && !escaped && sameBytes(raw, word);
  }
};

class JsonWalk {
 public:
  explicit JsonWalk(QByteArrayView text) : _p(text.data()), _end(text.data() + text.size()) {}

  // The next byte after white space, 0 at the end.
  Q_ALWAYS_INLINE char peek() {
    while (_p < _end && static_cast<unsigned char>(*_p) <= ' ') {
      if (*_p != ' ' && *_p != '\t' && *_p != '\n' && *_p != '\r') return *_p;
      ++_p;
    }
    return _p < _end ? *_p : 0;
  }
  // Reads one value of any kind; `out` gets its kind and bytes.
  bool value(JsonSpan* out = nullptr);
  // Reads an object; `member(name)` is called at each member's value and must read it.
  // A member name with escapes gives up.
  template <class F>
  bool object(F&& member) {
    if (peek() != '{' || !enter()) return false;
    ++_p;
    if (peek() == '}') return leave();
    for (;;) {
      JsonSpan name;
      if (peek() != '"' || !string(&name) || name.escaped) return false;
      if (peek() != ':') return false;
      ++_p;
      if (!member(name.raw)) return false;
      const char c = peek();
      ++_p;
      if (c == '}') return leave();
      if (c != ',') return false;
    }
  }
  // Reads an array; `element(index)` is called at each element and must read it.
  template <class F>
  bool array(F&& element) {
    if (peek() != '[' || !enter()) return false;
    ++_p;
    if (peek() == ']') return leave();
    for (int i = 0;; ++i) {
      if (!element(i)) return false;
      const char c = peek();
      ++_p;
      if (c == ']') return leave();
      if (c != ',') return false;
    }
  }
  // Only white space is left.
  bool atEnd() { return peek() == 0 && _p == _end; }

 private:
  bool enter() { return ++_depth <= kMaxDepth; }
  bool leave() {
    --_depth;
    return true;
  }
  bool string(JsonSpan* out);
  bool number(JsonSpan* out);
  bool word(QByteArrayView w, JsonSpan::Kind kind, JsonSpan* out);

  static constexpr int kMaxDepth = 64;
  const char* _p;
  const char* _end;
  int _depth = 0;
};

// The text of a string span; none for a span that is not a string or whose escapes
// the walk does not decode exactly as QJsonDocument (a lone surrogate).
std::optional<QString> jsonSpanText(const JsonSpan& span);

}  // namespace orlind::app
