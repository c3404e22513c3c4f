// Ending an outbox row: finished once the service took its content (or nobody was there to
// take it), failed when it cannot be sent. Either way the row is gone afterwards.
#include <filesystem>
#include <system_error>

#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/outbound/outbox.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::outbound {

namespace {

// In seconds. A timer of 60 or less, zero included, is left unstarted by finish; 61 is the first
// that starts there.
constexpr std::uint32_t kTimerStartsOnSendAboveS = 60;

MessageView view_of(const store::StoredMessage& m) { return {m.id, m.peer}; }

}  // namespace

// The row's removal and the changes to its message share one transaction, so an error leaves both
// as they were. Events and the folder's deletion wait until it has succeeded.
std::expected<void, EngineError> Outbox::finish(const store::OutboxEntry& row,
                                                std::optional<std::int64_t> server_time_ms) {
  // The service's stamp, unless it is garbage or ahead of the clock: timers run from it.
  const std::int64_t t =
      server_time_ms ? shared_.server_clock().stamp_or_now(*server_time_ms) : shared_.now_ms();
  std::vector<store::StoredMessage> changed;
  std::optional<MessageView> updated;
  std::optional<std::filesystem::path> media_folder;
  {
    auto db = shared_.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      if (auto r = store::outbox(st).remove(row.n); !r) return r;
      // A row without a message has nothing more to update.
      if (!row.message_id) return {};
      const std::string& id = *row.message_id;
      // In the chat with oneself nobody else will confirm reading, so the message is read at once.
      const auto status = row.item.peer_user_id == me_.user_id ? store::MessageStatus::read
                                                               : store::MessageStatus::sent;
      auto set = store::messages(st).set_status(id, status);
      ORLIND_TRY(set);
      if (*set) changed.push_back(std::move(**set));
      // Runs after the status is set to sent, so a status derived from earlier receipts comes
      // second in the list and its event is emitted last.
      if (proto::is_group_chat_id(row.item.peer_user_id) && hooks_.group_receipt_status) {
        auto derived = hooks_.group_receipt_status(st, me_.user_id, id);
        ORLIND_TRY(derived);
        if (*derived) changed.push_back(std::move(**derived));
      }
      // Loaded again after the status changes, since rewrite below stores this copy.
      auto loaded = store::messages(st).find(id);
      ORLIND_TRY(loaded);
      if (!*loaded) return {};
      store::StoredMessage m = std::move(**loaded);
      // A timer that already runs keeps its end, so finishing a row for the same message again
      // does not extend it.
      if (!m.outgoing || m.expire_at || m.deleted) return {};
      if (m.view_once == 0) {
        if (m.expires_in <= kTimerStartsOnSendAboveS) return {};
        // The product is taken in 64 bits: 5,000,000 seconds gives 5,000,000,000 ms, too much for
        // 32. With t at 1,000,000 and a timer of 3600, the end is 4,600,000.
        const std::int64_t at = t + std::int64_t{m.expires_in} * 1000;
        if (auto r = store::messages(st).set_expire_at(id, at); !r) return r;
        m.expire_at = at;
        updated = view_of(m);
        return {};
      }
      // The same stub as the account's other devices store from their copy.
      if (auto r = store::messages(st).stub_view_once(m, t, shared_.now_ms()); !r) return r;
      if (auto r = store::messages(st).rewrite(m); !r) return r;
      if (auto r = store::messages(st).set_view_once(id, 1, m.expire_at); !r) return r;
      shared_.transfer_progress().clear(id);
      auto transfers = store::transfers(st).of(id);
      ORLIND_TRY(transfers);
      for (const auto& tr : *transfers)
        if (auto r = store::transfers(st).remove(tr.n); !r) return r;
      // Only a canonical message id names a folder under the media root.
      if (st.media_root() && util::Uuid::parse(id))
        media_folder = *st.media_root() / id;
      updated = view_of(m);
      return {};
    });
    ORLIND_TRY_MAP(EngineError, done);
  }
  // Files cannot be rolled back, so they go only after the transaction has succeeded; an error
  // here does not fail the row.
  if (media_folder) {
    std::error_code ec;
    std::filesystem::remove_all(*media_folder, ec);  // a leftover folder is swept later
  }
  for (const auto& m : changed)
    shared_.emit(events::MessageStatusChanged{m.id, m.peer, store::status_code(m.status)});
  // Set only when a timer started or a view-once message became a stub.
  if (updated) {
    shared_.emit(events::MessageUpdated{*updated});
    if (hooks_.expiry_changed) hooks_.expiry_changed();
  }
  return {};
}

std::expected<void, EngineError> Outbox::fail(const store::OutboxEntry& row) {
  std::optional<store::StoredMessage> changed;
  {
    auto db = shared_.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      if (auto r = store::outbox(st).remove(row.n); !r) return r;
      if (!row.message_id) return {};
      auto set = store::messages(st).set_status(*row.message_id, store::MessageStatus::failed);
      ORLIND_TRY(set);
      changed = std::move(*set);
      return {};
    });
    // On a store error the method returns here, before any event announces a failure that was not
    // stored.
    ORLIND_TRY_MAP(EngineError, done);
  }
  // Empty when the row had no message or set_status returned none.
  if (changed)
    shared_.emit(events::MessageStatusChanged{changed->id, changed->peer,
                                              store::status_code(changed->status)});
  return {};
}

}  // namespace orlind::messenger::outbound
