#include "proto/backup_rules.h"

#include "backup_content.pb.h"
#include "crypto/compare.h"
#include "crypto/hash.h"
#include "crypto/x25519.h"
#include "profile.pb.h"
#include "proto/attachment_rules.h"
#include "proto/profile_rules.h"
#include "proto/text.h"

namespace orlind::proto {

std::string backup_key_identifier(std::string_view user_id) {
  const crypto::Sha256Digest d = crypto::sha256(crypto::bytes_of(user_id));
  return std::string(reinterpret_cast<const char*>(d.data()), 16);
}

std::optional<VaultParts> read_backup_key_share(
    const v1::BackupKeyShare& share, std::string_view own_user_id,
    const std::function<bool(std::string_view, std::string_view)>& check_matches) {
  const std::string_view v = share.vault();
  if (v.size() != kVaultBytes || v[0] != 1) return std::nullopt;
  VaultParts parts{v.substr(1, 8), v.substr(9, 16), v.substr(25, 32)};
  if (!check_matches || !check_matches(parts.check_value, parts.key)) return std::nullopt;
  if (parts.key_id != backup_key_identifier(own_user_id)) return std::nullopt;
  return parts;
}

std::optional<std::string> backup_key_held_id(const v1::BackupKeyHeld& held) {
  if (held.key_id().size() != 8) return std::nullopt;
  return held.key_id();
}

bool own_key_share_matches(const v1::OwnKeyShare& share, std::uint32_t expected_serial,
                           std::string_view group_key_public) {
  if (share.serial() != expected_serial || share.x25519_secret().size() != 32 ||
      group_key_public.size() != 32) {
    return false;
  }
  auto pair = crypto::X25519KeyPair::from_secret(crypto::bytes_of(share.x25519_secret()));
  if (!pair) return false;
  const auto& pub = pair->public_key();
  return crypto::constant_time_equal(pub, crypto::bytes_of(group_key_public));
}

std::int64_t restore_since_ms(std::int64_t started_ms) {
  return started_ms > kRestoreLookbackMs ? started_ms - kRestoreLookbackMs : 0;
}

std::optional<v1::ProfileUpdate> restore_hint(const v1::ProfileUpdate& yours) {
  v1::ProfileUpdate hint;
  hint.set_display_name(clean_display_name(yours.display_name()));
  if (avatar_jpeg_acceptable(yours.avatar_jpeg())) hint.set_avatar_jpeg(yours.avatar_jpeg());
  if (hint.display_name().empty() && hint.avatar_jpeg().empty()) return std::nullopt;
  return hint;
}

std::expected<HistoryJob, ProtoError> accept_history_offer(const v1::HistoryOffer& offer,
                                                           std::int64_t now_ms) {
  if (!offer.has_archive()) return std::unexpected(refused(std::string(kHistoryWithoutArchive)));
  const auto& a = offer.archive();
  const bool ok = offer.format() <= 1 && a.blob_id().size() == 32 && text::is_hex(a.blob_id()) &&
                  !a.download_token().empty() && a.key().size() == 32 &&
                  a.digest().size() == 32 && a.size() != 0 && a.size() <= kMaxEncryptedSize &&
                  a.encrypted_size() == encrypted_size_for(a.size()) &&
                  a.encrypted_size() <= kMaxEncryptedSize;
  if (!ok) return std::unexpected(refused(std::string(kInvalidHistoryOffer)));
  HistoryJob job;
  job.archive = &a;
  job.chats = offer.chats();
  job.messages = offer.messages();
  job.expires_at_ms = offer.upload_expires_at_ms() > 0 ? offer.upload_expires_at_ms()
                                                       : now_ms + kHistoryDefaultLifetimeMs;
  return job;
}

}  // namespace orlind::proto
