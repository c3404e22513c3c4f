#include "proto/service_rules.h"

#include <algorithm>
#include <unordered_set>

#include "backup_service.pb.h"
#include "bot_accounts.pb.h"
#include "directory.pb.h"
#include "proto/conversation.h"
#include "proto/text.h"
#include "uploads.pb.h"

namespace orlind::proto {

BotState bot_state(const v1::BotInfo& bot) {
  BotState s;
  s.active = bot.status() == 1;
  s.online = bot.online();
  if (bot.online() && bot.online_since_ms() > 0) s.online_since_ms = bot.online_since_ms();
  return s;
}

std::int64_t backup_chunk_bytes(const v1::BackupUploadCreated& created) {
  return std::clamp(created.max_chunk_bytes(), kMinBackupChunk, kMaxBackupChunk);
}

std::expected<std::string, ProtoError> handoff_id_bytes(std::string_view id) {
  if (id.size() != 32 || !text::is_hex(id)) {
    return std::unexpected(refused(std::string(kBadHandoffTicket)));
  }
  auto bytes = parse_group_chat_id(std::string("g:") + std::string(id));
  return std::move(*bytes);
}

std::string handoff_id_text(std::string_view id_bytes) {
  return group_chat_id(id_bytes).substr(2);
}

std::uint32_t handoff_wait_ms(std::int64_t time_left_ms) {
  if (time_left_ms <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(time_left_ms, kMaxHandoffWaitMs));
}

std::expected<void, ProtoError> check_backup_key(
    const v1::BackupKey& key, const std::function<std::string(std::string_view)>& derive_id) {
  if (key.k().size() != 32 || key.key_id().size() != 8 || !derive_id ||
      derive_id(key.k()) != key.key_id()) {
    return std::unexpected(refused(std::string(kBadBackupKey)));
  }
  return {};
}

std::vector<std::vector<std::string>> contact_lookup_batches(std::span<const std::string> phones) {
  std::vector<std::vector<std::string>> batches;
  std::unordered_set<std::string_view> seen;
  for (const auto& p : phones) {
    if (p.empty() || !seen.insert(p).second) continue;
    if (batches.empty() || batches.back().size() == kContactLookupBatch) batches.emplace_back();
    batches.back().push_back(p);
  }
  return batches;
}

void keep_batch_matches(std::span<const std::string> batch,
                        const v1::LookupContactsResponse& answer,
                        std::vector<v1::ContactMatch>& out) {
  const std::unordered_set<std::string_view> numbers(batch.begin(), batch.end());
  for (const auto& m : answer.matches()) {
    if (!m.user_id().empty() && numbers.contains(m.phone())) out.push_back(m);
  }
}

v1::DiscoverySettingsRequest discovery_request(std::optional<bool> hidden) {
  v1::DiscoverySettingsRequest r;
  if (hidden) {
    r.set_update(true);
    r.set_hidden(*hidden);
  }
  return r;
}

std::int64_t upload_chunk_bytes(const v1::UploadCreated& created, std::int64_t own_cap) {
  if (created.max_chunk_bytes() <= 0) return own_cap;
  return std::min(created.max_chunk_bytes(), own_cap);
}

bool attachment_ready_matches(const v1::AttachmentReady& ready, std::string_view sent_sha256) {
  return ready.sha256().empty() || ready.sha256() == sent_sha256;
}

}  // namespace orlind::proto
