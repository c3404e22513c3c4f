#include "crypto/megolm/ratchet.h"

#include <algorithm>

namespace orlind::crypto::megolm {

using olm_detail::ByteView;

Ratchet Ratchet::random() {
  Ratchet r;
  crypto::random_fill(r.data_);
  return r;
}

Ratchet::Ratchet(std::span<const std::uint8_t, kSize> data, std::uint32_t counter)
    : counter_(counter) {
  std::copy(data.begin(), data.end(), data_.begin());
}

Ratchet::~Ratchet() { olm_detail::wipe(data_.data(), data_.size()); }

// R(to) = HMAC-SHA-256 keyed with R(from) over the single byte `to`.
void Ratchet::rehash(std::size_t from, std::size_t to) {
  const std::uint8_t seed = static_cast<std::uint8_t>(to);
  auto h = olm_detail::hmac_seed(ByteView(data_.data() + from * kPartSize, kPartSize), seed);
  std::copy(h.begin(), h.end(), data_.begin() + to * kPartSize);
}

void Ratchet::rehash_from(std::size_t from) {
  const crypto::HmacSha256 keyed(ByteView(data_.data() + from * kPartSize, kPartSize));
  // Fastest part first, so R(from) is rewritten last (the key was taken before anyway).
  for (std::size_t j = kParts; j-- > from;) {
    const std::uint8_t seed = static_cast<std::uint8_t>(j);
    auto h = crypto::HmacSha256(keyed).update(ByteView(&seed, 1)).finish();
    std::copy(h.begin(), h.end(), data_.begin() + j * kPartSize);
    olm_detail::wipe(h.data(), h.size());
  }
}

void Ratchet::advance() {
  counter_ += 1;
  // The lowest part whose period divides the new counter is re-derived, together with
  // every faster part; parts are rewritten fastest first so R(h) is read before it changes.
  std::size_t h = 0;
  std::uint32_t mask = 0x00FFFFFF;
  while (h < kParts - 1 && (counter_ & mask) != 0) {
    ++h;
    mask >>= 8;
  }
  rehash_from(h);
}

void Ratchet::advance_to(std::uint32_t index) {
  for (std::size_t j = 0; j < kParts; ++j) {
    const unsigned shift = static_cast<unsigned>((kParts - j - 1) * 8);
    const std::uint32_t mask = ~std::uint32_t{0} << shift;
    unsigned steps = ((index >> shift) - (counter_ >> shift)) & 0xff;
    if (steps == 0) {
      if (index < counter_) {
        steps = 0x100;  // the part must wrap all the way round
      } else {
        continue;
      }
    }
    // All but the last step only move part j; the last also resets the faster parts.
    while (steps > 1) {
      rehash(j, j);
      --steps;
    }
    rehash_from(j);
    counter_ = index & mask;
  }
}

}  // namespace orlind::crypto::megolm
