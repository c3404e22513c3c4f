#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/bytes.h"

namespace orlind::crypto {

// Overwrites memory with zeros in a way the compiler may not drop (sodium_memzero).
void wipe(void* data, std::size_t size);
inline void wipe(std::span<std::uint8_t> bytes) { wipe(bytes.data(), bytes.size()); }
// Wipes the contents of ordinary buffers that held secrets (pickles, JSON with keys) before
// they are released.
inline void wipe(std::vector<std::uint8_t>& bytes) { wipe(bytes.data(), bytes.size()); }
inline void wipe(std::string& text) { wipe(text.data(), text.size()); }

// An allocator that wipes every block before giving it back, so growth of a buffer never
// leaves a stale copy of a secret in freed memory.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// A byte string of any length holding secret material; wiped when dropped or resized down.
// Copies are allowed and are wiped in their turn. Equality is constant-time.
class SecretBytes {
 public:
  using Storage = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

  SecretBytes() = default;
  // n zero bytes.
  explicit SecretBytes(std::size_t n) : bytes_(n, 0) {}
  explicit SecretBytes(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}

  static SecretBytes from_text(std::string_view text) { return SecretBytes(bytes_of(text)); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t* begin() { return bytes_.data(); }
  std::uint8_t* end() { return bytes_.data() + bytes_.size(); }
  const std::uint8_t* begin() const { return bytes_.data(); }
  const std::uint8_t* end() const { return bytes_.data() + bytes_.size(); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

  std::span<std::uint8_t> span() { return {bytes_.data(), bytes_.size()}; }
  ByteView view() const { return {bytes_.data(), bytes_.size()}; }
  // The bytes as text (for secrets that are texts, such as passcodes).
  std::string_view as_text() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

  void append(ByteView more);
  // Shrinking wipes the cut-off tail; growing adds zeros.
  void resize(std::size_t n);
  void clear();

  // A plain copy, for handing the bytes to code that owns their wiping.
  Bytes to_bytes() const { return Bytes(bytes_.begin(), bytes_.end()); }

  friend bool operator==(const SecretBytes& a, const SecretBytes& b);

 private:
  Storage bytes_;
};

// A fixed-size secret (keys, seeds, chain keys); wiped when dropped and when moved from.
template <std::size_t N>
class SecretArray {
 public:
  static constexpr std::size_t kSize = N;

  SecretArray() = default;
  explicit SecretArray(const std::array<std::uint8_t, N>& bytes) : bytes_(bytes) {}
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.wipe_now(); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe_now();
    }
    return *this;
  }
  ~SecretArray() { wipe_now(); }

  // Exactly N bytes, or nothing.
  static std::optional<SecretArray> from(ByteView bytes) {
    if (bytes.size() != N) return std::nullopt;
    SecretArray out;
    for (std::size_t i = 0; i < N; ++i) out.bytes_[i] = bytes[i];
    return out;
  }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::uint8_t* begin() { return bytes_.data(); }
  std::uint8_t* end() { return bytes_.data() + N; }
  const std::uint8_t* begin() const { return bytes_.data(); }
  const std::uint8_t* end() const { return bytes_.data() + N; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_); }
  std::span<const std::uint8_t, N> view() const { return std::span<const std::uint8_t, N>(bytes_); }
  SecretBytes to_secret_bytes() const { return SecretBytes(ByteView(bytes_)); }

  friend bool operator==(const SecretArray& a, const SecretArray& b) {
    return secret_equal(a.bytes_.data(), b.bytes_.data(), N);
  }

 private:
  void wipe_now() { wipe(bytes_.data(), N); }
  static bool secret_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);

  std::array<std::uint8_t, N> bytes_{};
};

namespace detail {
bool constant_time_equal_raw(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);
}

template <std::size_t N>
bool SecretArray<N>::secret_equal(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return detail::constant_time_equal_raw(a, b, n);
}

using Key32 = SecretArray<32>;

}  // namespace orlind::crypto
