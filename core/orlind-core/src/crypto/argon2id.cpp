#include "crypto/argon2id.h"

#include <argon2.h>

namespace orlind::crypto {

Result<SecretBytes> argon2id(ByteView password, ByteView salt, const Argon2Params& params,
                             std::size_t length, ByteView secret, ByteView associated_data) {
  if (length < ARGON2_MIN_OUTLEN || length > 0xFFFFFFFFu) {
    return fail(CryptoErrorKind::InvalidInput, "argon2id: output length out of range");
  }
  SecretBytes out(length);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(length);
  // libargon2 takes non-const pointers but does not write through them without the
  // ARGON2_FLAG_CLEAR_* flags, which stay off.
  ctx.pwd = const_cast<std::uint8_t*>(password.data());
  ctx.pwdlen = static_cast<std::uint32_t>(password.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.secret = secret.empty() ? nullptr : const_cast<std::uint8_t*>(secret.data());
  ctx.secretlen = static_cast<std::uint32_t>(secret.size());
  ctx.ad = associated_data.empty() ? nullptr : const_cast<std::uint8_t*>(associated_data.data());
  ctx.adlen = static_cast<std::uint32_t>(associated_data.size());
  ctx.t_cost = params.passes;
  ctx.m_cost = params.memory_kib;
  ctx.lanes = params.parallelism;
  ctx.threads = params.parallelism;
  ctx.version = ARGON2_VERSION_13;
  ctx.allocate_cbk = nullptr;
  ctx.free_cbk = nullptr;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (password.size() > 0xFFFFFFFFu || salt.size() > 0xFFFFFFFFu ||
      secret.size() > 0xFFFFFFFFu || associated_data.size() > 0xFFFFFFFFu) {
    return fail(CryptoErrorKind::InvalidInput, "argon2id: input too long");
  }
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) {
    const bool memory = rc == ARGON2_MEMORY_ALLOCATION_ERROR;
    return fail(memory ? CryptoErrorKind::Backend : CryptoErrorKind::InvalidInput,
                std::string("argon2id: ") + argon2_error_message(rc));
  }
  return out;
}

}  // namespace orlind::crypto
