#pragma once

// The store's two keys, derived from the caller's root key: the seal key of
// every sealed value and the index key of tags, sub-tags and keyed hashes.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crypto/hmac.h"
#include "crypto/secret_bytes.h"
#include "store/store_error.h"

namespace orlind::store {

using Bytes = std::vector<std::uint8_t>;
using Tag = std::array<std::uint8_t, 32>;
using KeyedHash = std::array<std::uint8_t, 16>;

// A sealed value: version byte, nonce, ciphertext with its tag.
inline constexpr std::uint8_t sealed_version = 1;
inline constexpr std::size_t sealed_nonce_size = 24;
inline constexpr std::size_t sealed_overhead = 1 + sealed_nonce_size + 16;
inline constexpr std::size_t root_key_size = 32;

// The thread or topic a message belongs to inside its chat.
struct Sub {
  enum class Kind { thread, topic };
  Kind kind = Kind::thread;
  std::string id;  // the thread root's message id, or the topic id
};

class Keys {
 public:
  // Fails with the key-length kind unless `root_key` is exactly 32 bytes.
  static std::expected<Keys, StoreError> derive_with(std::span<const std::uint8_t> salt,
                                                     std::span<const std::uint8_t> root_key);

  Keys(Keys&&) noexcept = default;
  Keys& operator=(Keys&&) noexcept = default;
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;
  // A second holder of the same keys (for a second connection to the same file).
  Keys clone() const;

  // Seals under a fresh nonce, bound to `associated_data`. Never fails.
  Bytes seal(std::string_view associated_data, std::span<const std::uint8_t> plaintext) const;
  Bytes seal(std::string_view associated_data, std::string_view plaintext) const;
  // Opens a sealed value; any fault gives the corrupt-value kind with `label`.
  std::expected<Bytes, StoreError> open(std::string_view associated_data,
                                        std::span<const std::uint8_t> sealed,
                                        std::string_view label) const;
  // Opens and checks that the plaintext is UTF-8 text.
  std::expected<std::string, StoreError> open_text(std::string_view associated_data,
                                                   std::span<const std::uint8_t> sealed,
                                                   std::string_view label) const;

  Tag tag(std::string_view text) const;
  std::optional<Tag> sub_tag(std::string_view base, const std::optional<Sub>& sub) const;
  KeyedHash keyed_hash(std::string_view label, std::span<const std::uint8_t> data) const;

 private:
  Keys() = default;
  // Every tag and keyed hash starts from the index key's HMAC state: a copy of it saves
  // hashing the key's two blocks again, and a received message asks for several tags.
  crypto::HmacSha256 index_mac() const;
  crypto::Key32 seal_key_;
  crypto::Key32 index_key_;
  std::optional<crypto::HmacSha256> index_mac_;
  // Tags already made: a received message asks for its chat's and its sender's tag several
  // times, and a backlog comes from a few senders. A tag depends on the key alone, so a kept
  // one is always right; the map is bounded and starts over when full. Reached, as the
  // whole store, only under the store's lock.
  static constexpr std::size_t tag_memo_limit = 512;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  mutable std::unordered_map<std::string, Tag, TextHash, std::equal_to<>> tag_memo_;
  // Nonces come from a block of the process generator's output fetched at once (a received
  // message seals about three values, and every fetch is a system call). Each byte is handed
  // out once; a clone, a moved-from holder and a forked child fetch a block of their own.
  // Under the store's lock, as the memo above.
  static constexpr std::size_t nonces_per_fetch = 64;
  std::array<std::uint8_t, sealed_nonce_size> next_nonce() const;
  mutable Bytes nonce_block_;
  mutable std::size_t nonce_taken_ = 0;
  mutable std::uint64_t nonce_fork_ = 0;  // the fork generation the block was fetched in
};

}  // namespace orlind::store
