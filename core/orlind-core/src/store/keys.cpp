#include "store/keys.h"

#include <pthread.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>

#include "crypto/aead.h"
#include "crypto/hkdf.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "crypto/sodium_init.h"
#include "labels/labels.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::store {

namespace {

using crypto::bytes_of;

// Counts the forks this process came out of: a child starts with a copy of its parent's
// nonce blocks, and handing out the same bytes on both sides would repeat nonces.
std::atomic<std::uint64_t> fork_generation{0};

std::uint64_t current_fork_generation() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr,
                   [] { fork_generation.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  return fork_generation.load(std::memory_order_relaxed);
}

}  // namespace

std::expected<Keys, StoreError> Keys::derive_with(std::span<const std::uint8_t> salt,
                                                  std::span<const std::uint8_t> root_key) {
  if (root_key.size() != root_key_size) return std::unexpected(StoreError::key_length());
  // The Key32 and SecretBytes buffers wipe themselves when dropped.
  auto prk = crypto::hkdf_sha256_extract(salt, root_key);
  if (!prk) return std::unexpected(StoreError::key_length());
  auto seal = crypto::hkdf_sha256_expand(prk->view(), bytes_of(labels::seal_info), 32);
  auto index = crypto::hkdf_sha256_expand(prk->view(), bytes_of(labels::store_index_info), 32);
  if (!seal || !index) return std::unexpected(StoreError::key_length());
  Keys keys;
  keys.seal_key_ = *crypto::Key32::from(seal->view());
  keys.index_key_ = *crypto::Key32::from(index->view());
  keys.index_mac_.emplace(keys.index_key_.view());
  return keys;
}

Keys Keys::clone() const {
  Keys keys;
  keys.seal_key_ = *crypto::Key32::from(seal_key_.view());
  keys.index_key_ = *crypto::Key32::from(index_key_.view());
  keys.index_mac_.emplace(keys.index_key_.view());
  return keys;
}

crypto::HmacSha256 Keys::index_mac() const {
  return index_mac_ ? *index_mac_ : crypto::HmacSha256(index_key_.view());
}

std::array<std::uint8_t, sealed_nonce_size> Keys::next_nonce() const {
  const std::uint64_t generation = current_fork_generation();
  if (nonce_taken_ + sealed_nonce_size > nonce_block_.size() || generation != nonce_fork_) {
    nonce_block_.resize(nonces_per_fetch * sealed_nonce_size);
    crypto::random_fill(nonce_block_);
    nonce_taken_ = 0;
    nonce_fork_ = generation;
  }
  std::array<std::uint8_t, sealed_nonce_size> nonce;
  const auto from = nonce_block_.begin() + static_cast<std::ptrdiff_t>(nonce_taken_);
  std::copy(from, from + sealed_nonce_size, nonce.begin());
  nonce_taken_ += sealed_nonce_size;
  return nonce;
}

Bytes Keys::seal(std::string_view associated_data, std::span<const std::uint8_t> plaintext) const {
  const auto nonce = next_nonce();
  // Encrypted in place behind the version and the nonce: a received message seals its body,
  // its sender's record of about two kilobytes and a receipt, and a second buffer for each
  // would be one more allocation and copy inside the envelope's transaction.
  Bytes out(sealed_overhead + plaintext.size());
  out[0] = sealed_version;
  std::copy(nonce.begin(), nonce.end(), out.begin() + 1);
  crypto::ensure_sodium();
  unsigned long long written = 0;
  // The cipher cannot fail with a 32-byte key and a 24-byte nonce.
  (void)crypto_aead_xchacha20poly1305_ietf_encrypt(
      out.data() + 1 + sealed_nonce_size, &written, plaintext.data(), plaintext.size(),
      reinterpret_cast<const unsigned char*>(associated_data.data()), associated_data.size(),
      nullptr, nonce.data(), seal_key_.view().data());
  return out;
}

Bytes Keys::seal(std::string_view associated_data, std::string_view plaintext) const {
  return seal(associated_data, bytes_of(plaintext));
}

std::expected<Bytes, StoreError> Keys::open(std::string_view associated_data,
                                            std::span<const std::uint8_t> sealed,
                                            std::string_view label) const {
  if (sealed.size() <= sealed_nonce_size || sealed[0] != sealed_version) {
    return std::unexpected(StoreError::corrupt(label));
  }
  const auto cipher = sealed.subspan(1 + sealed_nonce_size);
  if (cipher.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return std::unexpected(StoreError::corrupt(label));
  }
  // Opened straight into the bytes handed back: every row of a page or a chat list opens a
  // value, and a wiped buffer in between would be one more allocation, fill and copy each time.
  Bytes plain(cipher.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  crypto::ensure_sodium();
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plain.data(), &written, nullptr, cipher.data(), cipher.size(),
          reinterpret_cast<const unsigned char*>(associated_data.data()), associated_data.size(),
          sealed.data() + 1, seal_key_.view().data()) != 0) {
    return std::unexpected(StoreError::corrupt(label));
  }
  plain.resize(written);
  return plain;
}

std::expected<std::string, StoreError> Keys::open_text(std::string_view associated_data,
                                                       std::span<const std::uint8_t> sealed,
                                                       std::string_view label) const {
  auto plain = open(associated_data, sealed, label);
  ORLIND_TRY(plain);
  std::string text(plain->begin(), plain->end());
  if (!util::is_valid_utf8(text)) return std::unexpected(StoreError::corrupt(label));
  return text;
}

Tag Keys::tag(std::string_view text) const {
  if (auto it = tag_memo_.find(text); it != tag_memo_.end()) return it->second;
  const Tag tag =
      index_mac().update(bytes_of(labels::store_tag_prefix)).update(bytes_of(text)).finish();
  if (tag_memo_.size() >= tag_memo_limit) tag_memo_.clear();
  tag_memo_.emplace(std::string(text), tag);
  return tag;
}

std::optional<Tag> Keys::sub_tag(std::string_view base, const std::optional<Sub>& sub) const {
  if (!sub) return std::nullopt;
  const auto n = static_cast<std::uint32_t>(base.size());
  const std::uint8_t length[4] = {static_cast<std::uint8_t>(n >> 24),
                                  static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
  const std::string_view kind =
      sub->kind == Sub::Kind::thread ? labels::thread_label : labels::topic_label;
  auto mac = index_mac();
  for (crypto::ByteView part : {bytes_of(labels::store_sub_tag_prefix), crypto::ByteView(length),
                                bytes_of(base), bytes_of(kind), bytes_of(":"), bytes_of(sub->id)})
    mac.update(part);
  return mac.finish();
}

KeyedHash Keys::keyed_hash(std::string_view label, std::span<const std::uint8_t> data) const {
  const std::uint8_t zero = 0;
  auto full =
      index_mac().update(bytes_of(label)).update(crypto::ByteView(&zero, 1)).update(data).finish();
  KeyedHash out;
  std::copy_n(full.begin(), out.size(), out.begin());
  return out;
}

}  // namespace orlind::store
