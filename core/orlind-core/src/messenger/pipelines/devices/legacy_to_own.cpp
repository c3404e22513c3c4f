/*
 * Walks all chats in the store and queues, for each readable first-generation group that lists
 * this account as a member, one outbox item holding the group's signed state. A row is JSON around
 * a serialized GroupState, and those stored bytes are what gets parsed, signed and sent. Rows that
 * do not qualify are skipped, while a store error ends the walk at once and leaves undoing earlier
 * inserts to the caller's transaction.
 */
#include "messenger/pipelines/devices/legacy_to_own.h"

#include <algorithm>
#include <vector>

#include "content.pb.h"
#include "json/record.h"
#include "labels/labels.h"
#include "legacy_groups.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/records/groups/group_log.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::groups {

namespace {

// The stored row of a first-generation group, read leniently: fields it does not know are
// skipped, a missing signature is empty. A damaged row is passed over rather than failing
// the whole hand-over, which would then fail the same way every time.
struct LegacyRow {
  std::vector<std::uint8_t> state;
  std::vector<std::uint8_t> signature;
  bool joining = false;

  static constexpr auto json_fields() {
    using json::field;
    // Only the state is required; without it the row does not read and the group is skipped.
    return json::fields(field("state", &LegacyRow::state),
                        field("signature", &LegacyRow::signature).defaulted(),
                        field("joining", &LegacyRow::joining).defaulted());
  }
};

std::string text_of(const std::vector<std::uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

std::expected<std::size_t, store::StoreError> queue_states_to_own(store::Store& s,
                                                                  const std::string& me,
                                                                  std::uint32_t device_id,
                                                                  const groups_v2::Signer& sign,
                                                                  const std::string& own_key) {
  auto peers = store::chats(s).peers();
  ORLIND_TRY(peers);
  std::size_t queued = 0;
  for (const auto& chat : *peers) {
    if (chat.size() < 2 || !chat.starts_with("g:")) continue;
    // A v2 group's row mirrors its chain; its members learn it from the group's log.
    auto v2 = group_log::is_v2(s, chat);
    ORLIND_TRY(v2);
    if (*v2) continue;
    auto bytes = store::groups(s).record(chat);
    ORLIND_TRY(bytes);
    if (!*bytes) continue;
    auto row = json::from_json<LegacyRow>(
        std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()));
    v1::GroupState state;
    const std::string signed_state = row ? text_of(row->state) : std::string();
    // An empty string parses as an empty message, so the test of the row itself is what stops an
    // unreadable one.
    if (!row || !state.ParseFromString(signed_state)) continue;
    if (row->joining) continue;
    if (std::none_of(state.members().begin(), state.members().end(),
                     [&](const v1::GroupMember& m) { return m.user_id() == me; }))
      continue;
    std::string signature = text_of(row->signature);
    // This device can sign only for itself, so user, device id and key must all match before a
    // signature is replaced. Another signer's signature goes out as stored.
    if (state.actor_user_id() == me && state.actor_device_id() == device_id &&
        state.actor_ed25519() == own_key &&
        !groups_v2::signed_by(own_key, labels::legacy_group_state_label, signed_state, signature))
      signature = groups_v2::sign_with(sign, labels::legacy_group_state_label, signed_state);
    if (signature.empty()) continue;
    v1::Content content;
    auto* update = content.mutable_group_info_update();
    update->set_group_id(state.group_id());
    // The stored bytes are sent instead of a new serialization, because the signature covers
    // exactly these bytes and protobuf does not promise the same output twice.
    update->set_signed_state(signed_state);
    update->set_signature(signature);
    store::OutboxItem item = outbound::outbox_item(chat, content, true, false);
    // The item belongs to the group's chat, but naming only the own account keeps it from the
    // other members.
    item.recipients = {me};
    ORLIND_TRY(store::outbox(s).insert(std::nullopt, item, false));
    ++queued;
  }
  return queued;
}

}  // namespace orlind::messenger::groups
