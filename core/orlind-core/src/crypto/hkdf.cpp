#include "crypto/hkdf.h"

#include <algorithm>
#include <cstring>

#include "crypto/hmac.h"
#include "util/expected.h"

namespace orlind::crypto {
namespace {

constexpr std::size_t kMaxOutput = 255 * 32;
// The longest info the derivations ever took (OpenSSL's limit, which served them before).
constexpr std::size_t kMaxInfo = 32 * 1024;

enum class Mode { extract_and_expand, extract_only, expand_only };

// Olm and Megolm extract with an empty salt for every message key: its pads are constants,
// hashed once. Never freed, so a derivation on a thread that outlives the statics still
// finds them.
const HmacSha256& empty_salt() {
  static const HmacSha256* const keyed = new HmacSha256(ByteView{});
  return *keyed;
}

// RFC 5869 over the HMAC state: the Olm ratchet derives keys for every message, and
// setting up a key-derivation context of the crypto library cost more than the hashing.
// An empty salt keys the HMAC with nothing, which equals the RFC's string of zeros.
Result<void> run_hkdf(Mode mode, ByteView key, ByteView salt, ByteView info,
                      std::span<std::uint8_t> out) {
  if (info.size() > kMaxInfo) {
    wipe(out);
    return fail(CryptoErrorKind::Backend, "hkdf: derivation failed");
  }
  HmacSha256Tag prk{};
  if (mode != Mode::expand_only) {
    HmacSha256 extract = salt.empty() ? empty_salt() : HmacSha256(salt);
    prk = extract.update(key).finish();
  }
  if (mode == Mode::extract_only) {
    std::memcpy(out.data(), prk.data(), std::min(out.size(), prk.size()));
    wipe(prk);
    return {};
  }
  const ByteView expand_key = mode == Mode::expand_only ? key : ByteView(prk);
  const HmacSha256 keyed(expand_key);
  HmacSha256Tag block{};
  std::size_t done = 0;
  for (std::uint8_t counter = 1; done < out.size(); ++counter) {
    HmacSha256 mac = keyed;
    if (counter > 1) mac.update(ByteView(block));
    mac.update(info);
    mac.update(ByteView(&counter, 1));
    block = mac.finish();
    const std::size_t n = std::min(block.size(), out.size() - done);
    std::memcpy(out.data() + done, block.data(), n);
    done += n;
  }
  wipe(block);
  wipe(prk);
  return {};
}

}  // namespace

Result<SecretBytes> hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length) {
  if (length == 0 || length > kMaxOutput) {
    return fail(CryptoErrorKind::InvalidInput, "hkdf: output length out of range");
  }
  SecretBytes out(length);
  auto r = run_hkdf(Mode::extract_and_expand, ikm, salt, info, out.span());
  ORLIND_TRY(r);
  return out;
}

Result<Key32> hkdf_sha256_32(ByteView ikm, ByteView salt, ByteView info) {
  Key32 out;
  auto r = run_hkdf(Mode::extract_and_expand, ikm, salt, info, out.span());
  ORLIND_TRY(r);
  return out;
}

Result<Key32> hkdf_sha256_extract(ByteView salt, ByteView ikm) {
  Key32 out;
  auto r = run_hkdf(Mode::extract_only, ikm, salt, {}, out.span());
  ORLIND_TRY(r);
  return out;
}

Result<SecretBytes> hkdf_sha256_expand(ByteView prk, ByteView info, std::size_t length) {
  if (length == 0 || length > kMaxOutput) {
    return fail(CryptoErrorKind::InvalidInput, "hkdf: output length out of range");
  }
  if (prk.size() < 32) {
    return fail(CryptoErrorKind::InvalidInput, "hkdf: pseudorandom key shorter than 32 bytes");
  }
  SecretBytes out(length);
  auto r = run_hkdf(Mode::expand_only, prk, {}, info, out.span());
  ORLIND_TRY(r);
  return out;
}

}  // namespace orlind::crypto
