#pragma once

// The interface's byte format on the app side: little-endian numbers, a flag as
// one byte 0/1, a text or a byte list as a signed 32-bit length and its bytes
// (texts strict UTF-8), a list as a signed 32-bit count and its items, an
// optional as a flag and the value when present, an enumeration as the signed
// 32-bit index of its member, a record as its fields in order with no header.
//
// WireWriter writes a call's arguments straight into a buffer that belongs to
// the core's allocator (it starts at 8 bytes and grows through the core's
// resize entry); `release` hands the buffer over. It never throws either: a
// buffer that cannot grow, or an argument the call refuses (a disposed
// handle), is kept as the writer's fault, later writes do nothing, and the
// call answers the fault instead of sending. WireReader reads an answer in
// place and never throws: the first failure is kept and every later read
// answers an empty value, so a decoder runs to its end and the caller checks
// `ok()` once.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "bridge/runtime/result.h"

namespace orlind::app::bridge {

// The core's buffer entries, or a plain heap in tests.
struct BufferAllocator {
  std::uint8_t* (*alloc)(std::int32_t capacity);
  std::uint8_t* (*resize)(std::uint8_t* data, std::int32_t oldCapacity, std::int32_t newCapacity);
  void (*free)(std::uint8_t* data, std::int32_t capacity);
};

// malloc/realloc/free; for tests and for decoding golden vectors.
const BufferAllocator& heapAllocator();

struct ReleasedBuffer {
  std::uint8_t* data = nullptr;
  std::int32_t capacity = 0;
  std::int32_t length = 0;
};

class WireWriter {
 public:
  explicit WireWriter(const BufferAllocator& allocator);
  ~WireWriter();
  WireWriter(const WireWriter&) = delete;
  WireWriter& operator=(const WireWriter&) = delete;

  void putBool(bool v);
  void putU8(std::uint8_t v);
  void putI32(std::int32_t v);
  void putU32(std::uint32_t v);
  void putI64(std::int64_t v);
  void putU64(std::uint64_t v);
  void putF32(float v);
  void putF64(double v);
  void putText(const QString& v);
  void putUtf8(QByteArrayView utf8);
  void putBytes(QByteArrayView v);
  void putRaw(const void* data, std::int32_t size);

  std::int32_t length() const { return _length; }
  // Nothing refused so far.
  bool ok() const { return !_fault.has_value(); }
  const std::optional<CoreStateError>& fault() const { return _fault; }
  // Keeps the first fault only.
  void refuse(CoreStateError fault);
  // The bytes written so far (tests, golden vectors).
  QByteArray bytes() const;
  // Hands the buffer over; the writer holds nothing afterwards.
  ReleasedBuffer release();

 private:
  bool reserve(std::int32_t more);
  void outOfMemory(const QString& why);

  const BufferAllocator& _allocator;
  std::optional<CoreStateError> _fault;
  std::uint8_t* _data = nullptr;
  std::int32_t _capacity = 0;
  std::int32_t _length = 0;
};

class WireReader {
 public:
  WireReader(const std::uint8_t* data, qsizetype size);
  explicit WireReader(QByteArrayView bytes);

  bool getBool();
  std::uint8_t getU8();
  std::int32_t getI32();
  std::uint32_t getU32();
  std::int64_t getI64();
  std::uint64_t getU64();
  float getF32();
  double getF64();
  QString getText();
  QByteArray getBytes();
  // A list's or text's count: fails on a negative value or one that cannot fit
  // in what is left (each item takes at least `minItemSize` bytes).
  std::int32_t getCount(std::int32_t minItemSize);
  // An enumeration index: fails outside [0, count).
  std::int32_t getEnumIndex(std::int32_t count, const char* enumName);

  bool ok() const { return _error.isEmpty(); }
  const QString& error() const { return _error; }
  bool atEnd() const { return _pos == _size; }
  qsizetype position() const { return _pos; }
  qsizetype remaining() const { return _size - _pos; }
  // Keeps the first failure only.
  void fail(const QString& why);

 private:
  const std::uint8_t* take(qsizetype n);

  const std::uint8_t* _data;
  qsizetype _size;
  qsizetype _pos = 0;
  QString _error;
};

// ---- generic put/get, which the generated records and calls build on ----
//
// Enumerations: the generator specialises WireEnum<E> with `count` and `name`.
template <class E>
struct WireEnum;

inline void put(WireWriter& w, bool v) { w.putBool(v); }
inline void put(WireWriter& w, std::uint8_t v) { w.putU8(v); }
inline void put(WireWriter& w, std::int32_t v) { w.putI32(v); }
inline void put(WireWriter& w, std::uint32_t v) { w.putU32(v); }
inline void put(WireWriter& w, std::int64_t v) { w.putI64(v); }
inline void put(WireWriter& w, std::uint64_t v) { w.putU64(v); }
inline void put(WireWriter& w, float v) { w.putF32(v); }
inline void put(WireWriter& w, double v) { w.putF64(v); }
inline void put(WireWriter& w, const QString& v) { w.putText(v); }
inline void put(WireWriter& w, const QByteArray& v) { w.putBytes(v); }

template <class E>
  requires std::is_enum_v<E>
void put(WireWriter& w, E v) {
  w.putI32(static_cast<std::int32_t>(v));
}
template <class T>
void put(WireWriter& w, const std::optional<T>& v) {
  w.putBool(v.has_value());
  if (v) put(w, *v);
}
template <class T>
void put(WireWriter& w, const QList<T>& v) {
  w.putI32(static_cast<std::int32_t>(v.size()));
  for (const auto& item : v) put(w, item);
}
template <class A, class B>
void put(WireWriter& w, const std::pair<A, B>& v) {
  put(w, v.first);
  put(w, v.second);
}

inline void get(WireReader& r, bool& v) { v = r.getBool(); }
inline void get(WireReader& r, std::uint8_t& v) { v = r.getU8(); }
inline void get(WireReader& r, std::int32_t& v) { v = r.getI32(); }
inline void get(WireReader& r, std::uint32_t& v) { v = r.getU32(); }
inline void get(WireReader& r, std::int64_t& v) { v = r.getI64(); }
inline void get(WireReader& r, std::uint64_t& v) { v = r.getU64(); }
inline void get(WireReader& r, float& v) { v = r.getF32(); }
inline void get(WireReader& r, double& v) { v = r.getF64(); }
inline void get(WireReader& r, QString& v) { v = r.getText(); }
inline void get(WireReader& r, QByteArray& v) { v = r.getBytes(); }

template <class E>
  requires std::is_enum_v<E>
void get(WireReader& r, E& v) {
  v = static_cast<E>(r.getEnumIndex(WireEnum<E>::count, WireEnum<E>::name));
}
template <class T>
void get(WireReader& r, std::optional<T>& v) {
  v.reset();
  if (r.getBool()) {
    T item{};
    get(r, item);
    if (r.ok()) v = std::move(item);
  }
}
template <class T>
void get(WireReader& r, QList<T>& v) {
  v.clear();
  const std::int32_t n = r.getCount(1);
  v.reserve(n);
  for (std::int32_t i = 0; i < n && r.ok(); ++i) {
    T item{};
    get(r, item);
    v.push_back(std::move(item));
  }
}
template <class A, class B>
void get(WireReader& r, std::pair<A, B>& v) {
  get(r, v.first);
  get(r, v.second);
}

}  // namespace orlind::app::bridge
