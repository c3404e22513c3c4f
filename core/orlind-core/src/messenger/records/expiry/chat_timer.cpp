/*
 * Picks the source of a chat's timer by the kind of chat id, then by which group record is there,
 * and only reads. The branches fall through in order: chat settings, the newest state of the
 * chain, the first-generation row. A store error ends the lookup at once.
 */
#include "messenger/records/expiry/chat_timer.h"

#include "group_state.pb.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "proto/operation_rules.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::expiry {

std::expected<std::pair<std::uint32_t, std::uint32_t>, store::StoreError> chat_timer(
    store::Store& st, std::string_view chat_id) {
  using Timer = std::pair<std::uint32_t, std::uint32_t>;
  if (!proto::is_group_chat_id(chat_id)) {
    auto settings = store::chats(st).settings(chat_id);
    ORLIND_TRY(settings);
    return Timer{settings->expires_in, settings->expires_version};
  }
  auto record = groups_v2::V2Record::load(st, chat_id);
  ORLIND_TRY(record);
  // A record whose chain is still empty counts like no record at all, because `back()` below needs
  // at least one state.
  if (!*record || (*record)->states.empty()) {
    // A first-generation group keeps its timer in the state of its row.
    auto legacy = groups::Group::load(st, chat_id);
    ORLIND_TRY(legacy);
    if (!*legacy) return Timer{0, 0};
    const std::uint32_t secs = (*legacy)->state.expires_in_s();
    // A length the rules refuse becomes 0, which the expiry code takes as no timer.
    return Timer{proto::chat_timer_value_ok(secs) ? secs : 0, 0};
  }
  // The chain holds accepted states only, the newest last.
  v1::GroupStateV2 current;
  if (!current.ParseFromString((*record)->states.back().first))
    return std::unexpected(store::StoreError::corrupt("gv2 state"));
  const std::uint32_t secs = current.settings().expires_in_s();
  return Timer{proto::chat_timer_value_ok(secs) ? secs : 0, 0};
}

}  // namespace orlind::messenger::expiry
