// Fuzzes the decoding of the other bytes that come from outside: HTTPS answers, sealed
// plaintexts, link provisions, group log parts. The first byte picks the message.
#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "accounts.pb.h"
#include "backup_service.pb.h"
#include "bot_accounts.pb.h"
#include "directory.pb.h"
#include "group_keys.pb.h"
#include "group_log.pb.h"
#include "group_state.pb.h"
#include "legacy_groups.pb.h"
#include "linking.pb.h"
#include "proto/backup_rules.h"
#include "proto/codec.h"
#include "proto/debug_text.h"
#include "proto/own_devices.h"
#include "proto/registration.h"
#include "proto/service_rules.h"
#include "safety.pb.h"
#include "uploads.pb.h"

using namespace orlind::proto;
namespace v1 = orlind::v1;

namespace {

std::unique_ptr<google::protobuf::Message> pick(std::uint8_t which) {
  switch (which % 20) {
    case 0: return std::make_unique<v1::SealedPlaintext>();
    case 1: return std::make_unique<v1::LinkProvision>();
    case 2: return std::make_unique<v1::LinkResult>();
    case 3: return std::make_unique<v1::RecoveryStatus>();
    case 4: return std::make_unique<v1::AccountSecurity>();
    case 5: return std::make_unique<v1::PowChallenge>();
    case 6: return std::make_unique<v1::BackupInfo>();
    case 7: return std::make_unique<v1::BackupHandoffStarted>();
    case 8: return std::make_unique<v1::BackupKey>();
    case 9: return std::make_unique<v1::BotList>();
    case 10: return std::make_unique<v1::LookupContactsResponse>();
    case 11: return std::make_unique<v1::BlockList>();
    case 12: return std::make_unique<v1::AttachmentReady>();
    case 13: return std::make_unique<v1::GroupLogEntry>();
    case 14: return std::make_unique<v1::GroupCiphertext>();
    case 15: return std::make_unique<v1::GroupPlaintext>();
    case 16: return std::make_unique<v1::GroupStateV2>();
    case 17: return std::make_unique<v1::GroupState>();
    case 18: return std::make_unique<v1::GroupMembership>();
    default: return std::make_unique<v1::GroupRosterDeltaBody>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto message = pick(data[0]);
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  if (auto r = decode_into(*message, in); !r) {
    if (r.error().message.empty()) __builtin_trap();
    return 0;
  }
  (void)debug_text(*message);
  auto again = pick(data[0]);
  if (!decode_into(*again, encode(*message))) __builtin_trap();

  if (auto* p = dynamic_cast<v1::LinkProvision*>(message.get())) {
    if (p->has_own_devices()) (void)check_own_devices(p->own_devices());
    if (p->has_history()) (void)accept_history_offer(p->history(), 0);
  } else if (auto* s = dynamic_cast<v1::RecoveryStatus*>(message.get())) {
    (void)read_recovery_status(*s);
  } else if (auto* h = dynamic_cast<v1::BackupHandoffStarted*>(message.get())) {
    (void)handoff_id_bytes(h->id());
  } else if (auto* k = dynamic_cast<v1::BackupKey*>(message.get())) {
    (void)check_backup_key(*k, [](std::string_view) { return std::string(8, 'x'); });
  } else if (auto* l = dynamic_cast<v1::LookupContactsResponse*>(message.get())) {
    const std::string batch[] = {"+1", "+2"};
    std::vector<v1::ContactMatch> out;
    keep_batch_matches(batch, *l, out);
  }
  return 0;
}
