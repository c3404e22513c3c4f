#pragma once

// Byte-building helpers for the bridge's golden vectors.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "bridge/runtime/wire.h"

namespace orlind::app::bridge::wire_test {

inline QByteArray le32(std::int32_t v) {
  QByteArray b(4, '\0');
  std::memcpy(b.data(), &v, 4);
  return b;
}
inline QByteArray le64(std::int64_t v) {
  QByteArray b(8, '\0');
  std::memcpy(b.data(), &v, 8);
  return b;
}
inline QByteArray raw(std::initializer_list<int> bytes) {
  QByteArray b;
  for (int v : bytes) b.append(static_cast<char>(v));
  return b;
}
inline QByteArray cat(std::initializer_list<QByteArray> parts) {
  QByteArray out;
  for (const auto& p : parts) out.append(p);
  return out;
}
// A text as the wire carries it: its UTF-8 length, then its bytes.
inline QByteArray text(const QByteArray& utf8) {
  return cat({le32(static_cast<std::int32_t>(utf8.size())), utf8});
}

// What `write` puts into a fresh writer.
template <class F>
QByteArray written(F&& write) {
  WireWriter w(heapAllocator());
  write(w);
  return w.bytes();
}
template <class T>
QByteArray encoded(const T& value) {
  return written([&](WireWriter& w) { put(w, value); });
}

// Decodes the whole of `bytes` as T: the value, or the reader's failure text.
template <class T>
struct Decoded {
  T value{};
  QString error;  // empty on success
};
template <class T>
Decoded<T> decoded(const QByteArray& bytes) {
  Decoded<T> out;
  WireReader r(bytes);
  get(r, out.value);
  if (!r.ok()) {
    out.error = r.error();
  } else if (!r.atEnd()) {
    out.error = QStringLiteral("%1 bytes left").arg(r.remaining());
  }
  return out;
}

}  // namespace orlind::app::bridge::wire_test

namespace orlind::app::bridge::wire_test {
// Byte arrays compared as hex text, so a mismatch prints readably.
inline std::string hex(const QByteArray& b) {
  return b.toHex(' ').toStdString();
}
}  // namespace orlind::app::bridge::wire_test
