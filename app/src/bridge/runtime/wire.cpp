/*
 * Turns arguments into bytes for a call and answer bytes back into values. On the writing side the
 * put methods end in putRaw, which asks reserve for room before it copies; on the reading side the
 * get methods go through take, which checks the bounds and moves the position. Both sides keep
 * their first failure and turn later work into a no-op, so a chain of calls needs one check at its
 * end. A writer owns its buffer until release passes it on.
 */
#include "bridge/runtime/wire.h"

#include <QStringDecoder>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orlind::app::bridge {
namespace {

// Numbers are copied with memcpy in the host's own byte order, which matches the format just on
// such a host.
static_assert(std::endian::native == std::endian::little,
              "the interface's numbers are little-endian; a big-endian host needs byte swaps here");

// malloc(0) may answer null, which the writer would take for a lack of memory, so at least one
// byte is requested.
std::uint8_t* heapAlloc(std::int32_t capacity) {
  return static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(capacity > 0 ? capacity : 1)));
}
// When realloc fails the old block stays valid, and reserve relies on that: it keeps its old
// pointer and the destructor still frees it.
std::uint8_t* heapResize(std::uint8_t* data, std::int32_t, std::int32_t newCapacity) {
  return static_cast<std::uint8_t*>(std::realloc(data, static_cast<std::size_t>(newCapacity)));
}
void heapFree(std::uint8_t* data, std::int32_t) { std::free(data); }

const BufferAllocator kHeap{heapAlloc, heapResize, heapFree};

constexpr std::int32_t kFirstCapacity = 8;

}  // namespace

const BufferAllocator& heapAllocator() { return kHeap; }

// ---- WireWriter ----

WireWriter::WireWriter(const BufferAllocator& allocator) : _allocator(allocator) {
  _data = _allocator.alloc(kFirstCapacity);
  if (_data == nullptr) {
    outOfMemory(QStringLiteral("no buffer for the arguments"));
    return;
  }
  _capacity = kFirstCapacity;
}

WireWriter::~WireWriter() {
  // After release the pointer is null, so a buffer that was handed over is not freed here a second
  // time.
  if (_data != nullptr) _allocator.free(_data, _capacity);
}

void WireWriter::refuse(CoreStateError fault) {
  if (!_fault) _fault = std::move(fault);
}

void WireWriter::outOfMemory(const QString& why) {
  refuse({CoreStateError::Kind::outOfMemory, QStringLiteral("out of memory: ") + why});
}

bool WireWriter::reserve(std::int32_t more) {
  if (!ok()) return false;
  // Subtracting from the maximum avoids overflow in the sum. With 2147483640 bytes written and 10
  // more wanted, the limit is 2147483637, so the write is refused.
  if (more < 0 || _length > std::numeric_limits<std::int32_t>::max() - more) {
    outOfMemory(QStringLiteral("the arguments exceed the largest buffer"));
    return false;
  }
  const std::int32_t need = _length + more;
  if (need <= _capacity) return true;
  // Doubling keeps the number of resizes low, and 64 bits hold the doubled value without overflow.
  // With capacity 8, a need of 12 grows to 16, while a need of 26 goes straight to 26.
  std::int64_t grown = static_cast<std::int64_t>(_capacity) * 2;
  if (grown < need) grown = need;
  if (grown > std::numeric_limits<std::int32_t>::max()) grown = std::numeric_limits<std::int32_t>::max();
  auto* data = _allocator.resize(_data, _capacity, static_cast<std::int32_t>(grown));
  if (data == nullptr) {
    outOfMemory(QStringLiteral("the buffer cannot grow to %1 bytes").arg(grown));
    return false;
  }
  // Replaced only after a successful resize, so pointer and capacity keep describing the same
  // block.
  _data = data;
  _capacity = static_cast<std::int32_t>(grown);
  return true;
}

void WireWriter::putRaw(const void* data, std::int32_t size) {
  if (!reserve(size)) return;
  // An empty view may carry a null pointer, which memcpy must not receive even for zero bytes.
  if (size > 0) std::memcpy(_data + _length, data, static_cast<std::size_t>(size));
  _length += size;
}

void WireWriter::putBool(bool v) { putU8(v ? 1 : 0); }
void WireWriter::putU8(std::uint8_t v) { putRaw(&v, 1); }
void WireWriter::putI32(std::int32_t v) { putRaw(&v, 4); }
void WireWriter::putU32(std::uint32_t v) { putRaw(&v, 4); }
void WireWriter::putI64(std::int64_t v) { putRaw(&v, 8); }
void WireWriter::putU64(std::uint64_t v) { putRaw(&v, 8); }
void WireWriter::putF32(float v) { putRaw(&v, 4); }
void WireWriter::putF64(double v) { putRaw(&v, 8); }

void WireWriter::putUtf8(QByteArrayView utf8) { putBytes(utf8); }
void WireWriter::putText(const QString& v) { putBytes(v.toUtf8()); }

void WireWriter::putBytes(QByteArrayView v) {
  // Checked before the cast below, which would otherwise cut a larger size down to a wrong length.
  if (v.size() > std::numeric_limits<std::int32_t>::max())
    return outOfMemory(QStringLiteral("an argument exceeds the largest buffer"));
  const auto n = static_cast<std::int32_t>(v.size());
  // The length goes first: the bytes "abc" become 3, 0, 0, 0 and then the three letters. If this
  // write fails, the next one does nothing.
  putI32(n);
  putRaw(v.data(), n);
}

QByteArray WireWriter::bytes() const {
  return QByteArray(reinterpret_cast<const char*>(_data), _length);
}

ReleasedBuffer WireWriter::release() {
  // Capacity travels along with length because the allocator's free entry takes the capacity.
  // Whoever receives the buffer now has to free it.
  ReleasedBuffer out{_data, _capacity, _length};
  _data = nullptr;
  _capacity = 0;
  _length = 0;
  return out;
}

// ---- WireReader ----

WireReader::WireReader(const std::uint8_t* data, qsizetype size) : _data(data), _size(size) {}
WireReader::WireReader(QByteArrayView bytes)
    : _data(reinterpret_cast<const std::uint8_t*>(bytes.data())), _size(bytes.size()) {}

void WireReader::fail(const QString& why) {
  if (_error.isEmpty()) _error = why;
}

const std::uint8_t* WireReader::take(qsizetype n) {
  if (!ok()) return nullptr;
  // Comparing with the bytes left avoids overflow in _pos + n. With size 10 and position 8, a
  // request for 4 fails because 2 are left, and the position stays at 8.
  if (n < 0 || n > _size - _pos) {
    fail(QStringLiteral("answer ends early: %1 bytes wanted at offset %2, %3 left")
             .arg(n)
             .arg(_pos)
             .arg(_size - _pos));
    return nullptr;
  }
  const auto* p = _data + _pos;
  _pos += n;
  return p;
}

namespace {
template <class T>
T readAs(const std::uint8_t* p) {
  T v{};
  // memcpy copes with a number at an unaligned offset in the answer. A null pointer from take
  // leaves the value at zero.
  if (p != nullptr) std::memcpy(&v, p, sizeof(T));
  return v;
}
}  // namespace

bool WireReader::getBool() {
  const auto* p = take(1);
  if (p == nullptr) return false;
  // Other values are refused, so a misread offset is more likely to show up here than to pass as
  // true.
  if (*p > 1) {
    fail(QStringLiteral("flag byte %1 at offset %2 is neither 0 nor 1").arg(*p).arg(_pos - 1));
    return false;
  }
  return *p == 1;
}
std::uint8_t WireReader::getU8() { return readAs<std::uint8_t>(take(1)); }
std::int32_t WireReader::getI32() { return readAs<std::int32_t>(take(4)); }
std::uint32_t WireReader::getU32() { return readAs<std::uint32_t>(take(4)); }
std::int64_t WireReader::getI64() { return readAs<std::int64_t>(take(8)); }
std::uint64_t WireReader::getU64() { return readAs<std::uint64_t>(take(8)); }
float WireReader::getF32() { return readAs<float>(take(4)); }
double WireReader::getF64() { return readAs<double>(take(8)); }

std::int32_t WireReader::getCount(std::int32_t minItemSize) {
  const auto at = _pos;
  const std::int32_t n = getI32();
  if (!ok()) return 0;
  if (n < 0) {
    fail(QStringLiteral("negative count %1 at offset %2").arg(n).arg(at));
    return 0;
  }
  // Dividing avoids the overflow a product could cause. With 10 bytes left and items of at least
  // 4, the limit is 2, so a count of 3 fails before the caller reserves space for it. A minimum of
  // zero or less skips this test.
  if (minItemSize > 0 && static_cast<qsizetype>(n) > remaining() / minItemSize) {
    fail(QStringLiteral("count %1 at offset %2 exceeds the %3 bytes left").arg(n).arg(at).arg(remaining()));
    return 0;
  }
  return n;
}

QByteArray WireReader::getBytes() {
  const std::int32_t n = getCount(1);
  // After a failed count n is 0, but take still answers null because the reader has failed. A
  // valid empty list gets a real pointer and no failure.
  const auto* p = take(n);
  if (p == nullptr) return {};
  return QByteArray(reinterpret_cast<const char*>(p), n);
}

QString WireReader::getText() {
  const auto at = _pos;
  const std::int32_t n = getCount(1);
  const auto* p = take(n);
  if (p == nullptr) return {};
  // An initial byte-order mark is part of the text, not a marker to drop.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  // The conversion to QString does the decoding, so hasError has a meaning only after this line.
  QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(p), n));
  if (decoder.hasError()) {
    fail(QStringLiteral("text at offset %1 is not UTF-8").arg(at));
    return {};
  }
  return text;
}

std::int32_t WireReader::getEnumIndex(std::int32_t count, const char* enumName) {
  const auto at = _pos;
  const std::int32_t v = getI32();
  if (!ok()) return 0;
  // With three members the indexes 0 to 2 pass. The check must come before the cast to the
  // enumeration in get, which checks nothing itself.
  if (v < 0 || v >= count) {
    fail(QStringLiteral("index %1 at offset %2 is not a member of %3 (%4 members)")
             .arg(v)
             .arg(at)
             .arg(QLatin1String(enumName))
             .arg(count));
    return 0;
  }
  return v;
}

}  // namespace orlind::app::bridge
