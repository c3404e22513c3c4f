#pragma once

// The byte codec of the call interface: values follow each other little-endian
// with no tags, no padding and no names; counts are int32; an optional value is
// a flag byte and the value; an enumeration is its int32 index. Both sides know
// every signature, so a reader reads exactly what the writer wrote.
//
// The decoder reads outside input (the app's argument buffers): every read is
// bounded by the buffer, a count is checked against the bytes left before
// anything is allocated, text must be valid UTF-8 and an enumeration index must
// be in range. A failure throws `DecodeFailure`, whose text never quotes the
// buffer's bytes (an argument may be a token or a key). The codec keeps no
// state; each call has its own buffers.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace orlind::ffi::wire {

static_assert(std::endian::native == std::endian::little, "the wire format is the machine's order");

using Bytes = std::vector<std::uint8_t>;

// Specialised for every interface enumeration (generated): its name and its
// values in index order.
template <typename E>
struct EnumInfo;

// Malformed input. The call it belongs to is answered with a panic frame.
class DecodeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Encoder {
 public:
  Encoder() = default;
  explicit Encoder(std::size_t reserve) { bytes_.reserve(reserve); }

  void u8(std::uint8_t v) { bytes_.push_back(v); }
  template <typename T>
  void raw(T v) {
    static_assert(std::is_arithmetic_v<T>);
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    bytes_.insert(bytes_.end(), b, b + sizeof(T));
  }
  // The low 32 bits of a length; a value this large cannot cross, and no
  // answer of the core comes near it, so it is a failure of the call.
  void count(std::size_t n) {
    if (n > 0x7fffffffu) throw std::length_error("value too long for the wire (over 2^31-1)");
    raw(static_cast<std::int32_t>(n));
  }
  void append(const void* data, std::size_t n) {
    auto p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

class Decoder {
 public:
  // Reads may run up to `capacity`; `end` requires the position to stand at
  // `length`, so bytes past the written length are never taken as arguments.
  Decoder(const std::uint8_t* data, std::size_t capacity, std::size_t length)
      : data_(data), capacity_(capacity), length_(length) {}
  explicit Decoder(const std::vector<std::uint8_t>& bytes)
      : Decoder(bytes.data(), bytes.size(), bytes.size()) {}

  std::uint8_t u8() {
    need(1);
    return data_[pos_++];
  }
  template <typename T>
  T raw() {
    static_assert(std::is_arithmetic_v<T>);
    need(sizeof(T));
    T v;
    std::memcpy(&v, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  // A count of text bytes, bytes or list items. Each item takes at least one
  // byte, so a count above what is left can never be satisfied: refuse it
  // before anything is allocated for it.
  std::size_t count() {
    auto n = raw<std::int32_t>();
    if (n < 0) throw DecodeFailure("capacity overflow: negative count " + std::to_string(n));
    if (static_cast<std::size_t>(n) > capacity_ - pos_) end_of_data(static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
  const std::uint8_t* take(std::size_t n) {
    need(n);
    auto p = data_ + pos_;
    pos_ += n;
    return p;
  }

  void end() const {
    if (pos_ != length_) {
      throw DecodeFailure(
          "assertion `left == right` failed: arguments not consumed exactly (length " +
          std::to_string(length_) + ", position " + std::to_string(pos_) + ")");
    }
  }
  std::size_t position() const { return pos_; }

 private:
  void need(std::size_t n) const {
    if (n > capacity_ - pos_) end_of_data(n);
  }
  [[noreturn]] void end_of_data(std::size_t n) const {
    throw DecodeFailure("failed to fill whole buffer: unexpected end of data (" +
                        std::to_string(n) + " bytes wanted at position " + std::to_string(pos_) +
                        " of " + std::to_string(capacity_) + ")");
  }

  const std::uint8_t* data_;
  std::size_t capacity_;
  std::size_t length_;
  std::size_t pos_ = 0;
};

// The length of the longest valid UTF-8 prefix of `text` (strict: no overlong
// forms, no surrogates, nothing above U+10FFFF).
std::size_t valid_utf8_prefix(std::string_view text);

template <typename T>
struct is_vector : std::false_type {};
template <typename T>
struct is_vector<std::vector<T>> : std::true_type {};
template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};
template <typename T>
struct is_pair : std::false_type {};
template <typename T, typename U>
struct is_pair<std::pair<T, U>> : std::true_type {};

template <typename T>
void put(Encoder& out, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    out.u8(v ? 1 : 0);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    out.u8(v);
  } else if constexpr (std::is_arithmetic_v<T>) {
    out.raw(v);
  } else if constexpr (std::is_enum_v<T>) {
    out.raw(static_cast<std::int32_t>(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.count(v.size());
    out.append(v.data(), v.size());
  } else if constexpr (std::is_same_v<T, Bytes>) {
    out.count(v.size());
    out.append(v.data(), v.size());
  } else if constexpr (is_vector<T>::value) {
    out.count(v.size());
    for (const auto& item : v) put(out, item);
  } else if constexpr (is_optional<T>::value) {
    out.u8(v ? 1 : 0);
    if (v) put(out, *v);
  } else if constexpr (is_pair<T>::value) {
    put(out, v.first);
    put(out, v.second);
  } else {
    encode(out, v);  // a record, found next to its type
  }
}

template <typename T>
void get(Decoder& in, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = in.u8() != 0;  // any nonzero byte is true
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    v = in.u8();
  } else if constexpr (std::is_arithmetic_v<T>) {
    v = in.raw<T>();
  } else if constexpr (std::is_enum_v<T>) {
    auto index = in.raw<std::int32_t>();
    constexpr auto values = EnumInfo<T>::values.size();
    if (static_cast<std::uint32_t>(index) >= values) {
      throw DecodeFailure("internal error: entered unreachable code: Invalid variant for " +
                          std::string(EnumInfo<T>::name) + ": " + std::to_string(index));
    }
    v = static_cast<T>(index);
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto n = in.count();
    auto p = in.take(n);
    std::string_view text(reinterpret_cast<const char*>(p), n);
    auto valid = valid_utf8_prefix(text);
    if (valid != n) {
      throw DecodeFailure("invalid utf-8 sequence of 1 bytes from index " + std::to_string(valid) +
                          " (text of " + std::to_string(n) + " bytes)");
    }
    v.assign(text);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    auto n = in.count();
    auto p = in.take(n);
    v.assign(p, p + n);
  } else if constexpr (is_vector<T>::value) {
    auto n = in.count();
    v.clear();
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) get(in, v.emplace_back());
  } else if constexpr (is_optional<T>::value) {
    if (in.u8() != 0) {  // any nonzero flag is present
      get(in, v.emplace());
    } else {
      v.reset();
    }
  } else if constexpr (is_pair<T>::value) {
    get(in, v.first);
    get(in, v.second);
  } else {
    decode(in, v);  // a record or a handle, found next to its type
  }
}

// One value on its own, as the tests and the fuzz targets use it.
template <typename T>
std::vector<std::uint8_t> encoded(const T& v) {
  Encoder out;
  put(out, v);
  return out.take();
}
template <typename T>
T decoded(const std::vector<std::uint8_t>& bytes) {
  Decoder in(bytes);
  T v{};
  get(in, v);
  in.end();
  return v;
}

}  // namespace orlind::ffi::wire
