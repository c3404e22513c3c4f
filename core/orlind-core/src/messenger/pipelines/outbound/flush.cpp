// The outbox flush: due rows one at a time in their order, each prepared once and then sent
// batch by batch; the service's answer finishes, fails, halves or re-prepares the row.
#include <algorithm>
#include <set>

#include "messenger/pipelines/outbound/outbox.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "proto/debug_text.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::outbound {

namespace {

const std::string& recipient_of(const v1::Envelope& e) {
  static const std::string none;
  return e.has_recipient() ? e.recipient().user_id() : none;
}

std::set<std::string> users_of(const std::vector<v1::Envelope>& batch) {
  std::set<std::string> users;
  for (const auto& e : batch)
    if (e.has_recipient()) users.insert(e.recipient().user_id());
  return users;
}

std::expected<void, store::StoreError> expect_receipts(store::Store& st,
                                                       const std::string& message_id,
                                                       const std::vector<v1::Envelope>& batch,
                                                       const std::string& own_user) {
  for (const auto& e : batch) {
    if (!e.has_recipient() || e.recipient().user_id() == own_user) continue;
    if (auto r = store::receipts(st).expect(message_id, e.recipient().user_id(),
                                            e.recipient().device_id());
        !r)
      return r;
  }
  return {};
}

// What a step leaves the flush to do: go on with the row, take the next row, or end the
// pass at once (a backoff is set, and the outbox is not marked due again).
enum class Step { go_on, next_row, stop };

// The next due row past the cursors: normal rows first, then low ones unless they wait for
// the inbox. None ends the walk; `low_waits` then says whether a low row was left waiting.
std::expected<std::optional<store::OutboxEntry>, EngineError> next_due(Shared& shared,
                                                                       FlushEnv& env,
                                                                       std::int64_t normal_cursor,
                                                                       std::int64_t low_cursor,
                                                                       bool& low_waits) {
  auto db = shared.db();
  auto normal = store::outbox(*db).query(store::OutboxWalk::next_of_class, normal_cursor, false);
  ORLIND_TRY(normal);
  if (*normal) return std::move(*normal);
  auto low = store::outbox(*db).query(store::OutboxWalk::next_of_class, low_cursor, true);
  ORLIND_TRY(low);
  if (env.low_rows_held()) {
    low_waits = low->has_value();
    return std::nullopt;
  }
  if (!*low) {
    low_waits = false;
    return std::nullopt;
  }
  return std::move(*low);
}

// A row of a v2 group chat goes to the group engine, which prepares and sends it itself:
// finished, failed or left waiting with its chat (next_row). go_on when the group engine
// leaves the row to the legacy way; stop when the service asked for a pause.
std::expected<Step, EngineError> through_group_engine(Outbox& outbox, const OutboxHooks& hooks,
                                                      Shared& shared, FlushEnv& env,
                                                      const store::OutboxEntry& row,
                                                      std::vector<std::string>& held_chats) {
  auto v2 = hooks.v2_item(row);
  if (!v2) {
    if (v2.error().is(EngineErrorKind::retry_after)) {
      env.set_backoff_until(
          shared.clock().monotonic() +
          std::chrono::duration_cast<util::MonoTime::duration>(v2.error().retry_after));
      return Step::stop;
    }
    return util::error_of(v2);
  }
  if (!*v2) return Step::go_on;
  switch ((*v2)->kind) {
    case V2Sent::Kind::finished:
      ORLIND_TRY(outbox.finish(row, (*v2)->server_time_ms));
      break;
    case V2Sent::Kind::failed:
      ORLIND_TRY(outbox.fail(row));
      break;
    case V2Sent::Kind::waiting:
      held_chats.push_back(row.item.peer_user_id);
      break;
  }
  return Step::next_row;
}

// The row's send in `send` (go_on): as stored when the row was prepared before, else
// prepared now, notices bounded by the message's time. next_row when preparing failed the
// row (a block), finished it with nothing to send, or holds its chat; stop on a pause.
std::expected<Step, EngineError> send_of(Outbox& outbox, Shared& shared, FlushEnv& env,
                                         const store::OutboxEntry& row,
                                         std::vector<std::string>& held_chats, v1::Send& send) {
  if (row.prepared) {
    auto decoded = proto::decode<v1::Send>(std::span<const std::uint8_t>(*row.prepared));
    if (!decoded) return std::unexpected(EngineError(store::StoreError::corrupt("prepared send")));
    send = std::move(*decoded);
    return Step::go_on;
  }
  OutboxState& state = outbox.state();
  state.notice_before_ms.reset();
  if (row.message_id) {
    auto db = shared.db();
    auto message = store::messages(*db).find(*row.message_id);
    ORLIND_TRY(message);
    if (*message && (*message)->sent_at - 1 > 0) state.notice_before_ms = (*message)->sent_at - 1;
  }
  auto prepared = outbox.prepare(row);
  state.notice_before_ms.reset();
  if (!prepared) {
    const EngineError& e = prepared.error();
    if (e.is(EngineErrorKind::blocked)) {
      ORLIND_TRY(outbox.fail(row));
      return Step::next_row;
    }
    if (e.is(EngineErrorKind::retry_after)) {
      env.set_backoff_until(shared.clock().monotonic() +
                            std::chrono::duration_cast<util::MonoTime::duration>(e.retry_after));
      return Step::stop;
    }
    return std::unexpected(e);
  }
  if (prepared->kind == Prepared::Kind::hold) {
    held_chats.push_back(row.item.peer_user_id);
    return Step::next_row;
  }
  if (prepared->kind == Prepared::Kind::done) {
    ORLIND_TRY(outbox.finish(row, std::nullopt));
    return Step::next_row;
  }
  send = std::move(prepared->send);
  return Step::go_on;
}

// A send of `envelopes` with the flags of the row's send.
v1::Send with_flags(const std::vector<v1::Envelope>& envelopes, const v1::Send& send) {
  v1::Send out;
  for (const auto& e : envelopes) *out.add_envelopes() = e;
  out.set_urgent(send.urgent());
  out.set_ephemeral(send.ephemeral());
  out.set_voip(send.voip());
  return out;
}

// The service took a batch: a group message now expects receipts from its recipients. The
// envelopes left are stored as the row's send for the next batch (go_on), or the row is
// finished with the service's time (next_row).
std::expected<Step, EngineError> on_accepted(Outbox& outbox, Shared& shared, FlushEnv& env,
                                             const std::string& own_user,
                                             const store::OutboxEntry& row, bool is_group,
                                             const v1::ServerFrame& answer,
                                             const std::vector<v1::Envelope>& batch,
                                             const std::vector<v1::Envelope>& rest,
                                             const v1::Send& send) {
  const std::int64_t server_ms = answer.accepted().server_time_ms();
  if (server_ms > 0) env.note_server_time(server_ms);
  if (is_group && row.message_id) {
    auto db = shared.db();
    ORLIND_TRY(expect_receipts(*db, *row.message_id, batch, own_user));
  }
  if (!rest.empty()) {
    const std::string wire = proto::encode(with_flags(rest, send));
    auto db = shared.db();
    ORLIND_TRY(store::outbox(*db).set_prepared(row.n, store::Bytes(wire.begin(), wire.end())));
    return Step::go_on;
  }
  ORLIND_TRY(outbox.finish(row, server_ms > 0 ? std::optional(server_ms) : std::nullopt));
  return Step::next_row;
}

// The service refused a batch. Too large for several users: the limits are halved and the
// batch goes back in front (go_on). Stale devices: they are refreshed and the row prepared
// anew (a group row resumes with the envelopes not sent), until it has tried too often.
// A refusal of the row itself fails it (next_row); anything else is a pause (stop).
std::expected<Step, EngineError> on_refused(Outbox& outbox, Shared& shared, DeviceSessions& devices,
                                            FlushEnv& env, const store::OutboxEntry& row,
                                            bool is_group, std::int64_t& cursor,
                                            const v1::Error& error,
                                            const std::set<std::string>& users,
                                            std::vector<v1::Envelope>& batch,
                                            std::vector<v1::Envelope>& rest) {
  OutboxState& state = outbox.state();
  switch (error.code()) {
    case v1::Error::TooLarge:
      if (users.size() >= 2) {
        std::uint64_t bytes = 0;
        for (const auto& e : batch) bytes += e.ciphertext().size();
        state.batch_max_envelopes = std::max<std::uint64_t>(batch.size() / 2, 1);
        state.batch_max_bytes = std::max<std::uint64_t>(bytes / 2, kBatchMinBytes);
        rest.insert(rest.begin(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
        return Step::go_on;
      }
      [[fallthrough]];
    case v1::Error::Unauthorized:
    case v1::Error::BadRequest:
    case v1::Error::NotFound:
    case v1::Error::StaleEpoch:
    case v1::Error::TooOld:
    case v1::Error::Blocked:
      ORLIND_TRY(outbox.fail(row));
      return Step::next_row;
    case v1::Error::StaleDevices: {
      const std::vector<std::string> named(users.begin(), users.end());
      ORLIND_TRY(devices.on_stale_devices(error, named));
      cursor = row.n - 1;
      if (row.attempts < kMaxStaleAttempts) {
        {
          auto db = shared.db();
          ORLIND_TRY(store::outbox(*db).set_prepared(row.n, std::nullopt));
        }
        if (is_group) state.group_resume = GroupResume{row.n, std::move(rest), users};
      } else if (auto r = outbox.fail(row); !r) {
        return util::error_of(r);
      }
      return Step::next_row;
    }
    default: {  // Unspecified, RateLimited, Internal and codes this build does not know
      const auto wait = error.retry_after_s() == 0 ? std::chrono::seconds(kServiceBackoff)
                                                   : std::chrono::seconds(error.retry_after_s());
      env.set_backoff_until(shared.clock().monotonic() + wait);
      return Step::stop;
    }
  }
}

}  // namespace

std::size_t batch_len(const std::vector<v1::Envelope>& envelopes, std::uint64_t max_envelopes,
                      std::uint64_t max_bytes) {
  std::size_t taken = 0;
  std::uint64_t bytes = 0;
  while (taken < envelopes.size()) {
    const std::string& user = recipient_of(envelopes[taken]);
    std::size_t end = taken;
    std::uint64_t run_bytes = 0;
    while (end < envelopes.size() && recipient_of(envelopes[end]) == user) {
      run_bytes += envelopes[end].ciphertext().size() + 128;
      ++end;
    }
    if (taken != 0 && (end > max_envelopes || bytes + run_bytes > max_bytes)) break;
    taken = end;
    bytes += run_bytes;
  }
  return taken;
}

std::expected<void, EngineError> Outbox::flush(FlushEnv& env) {
  std::int64_t normal_cursor = 0, low_cursor = 0;
  std::vector<std::string> held_chats;
  bool low_waits = false;
  auto held = [&](const std::string& chat) {
    return std::find(held_chats.begin(), held_chats.end(), chat) != held_chats.end();
  };

  while (true) {
    auto found = next_due(shared_, env, normal_cursor, low_cursor, low_waits);
    ORLIND_TRY(found);
    if (!*found) break;
    store::OutboxEntry row = std::move(**found);
    std::int64_t& cursor = row.low ? low_cursor : normal_cursor;
    cursor = row.n;
    const std::string chat = row.item.peer_user_id;
    if (held(chat)) continue;
    const bool is_group = proto::is_group_chat_id(chat);
    if (is_group && hooks_.v2_item) {
      auto v2 = through_group_engine(*this, hooks_, shared_, env, row, held_chats);
      ORLIND_TRY(v2);
      if (*v2 == Step::stop) return {};
      if (*v2 == Step::next_row) continue;
    }

    v1::Send send;
    auto ready = send_of(*this, shared_, env, row, held_chats, send);
    ORLIND_TRY(ready);
    if (*ready == Step::stop) return {};
    if (*ready == Step::next_row) continue;

    std::vector<v1::Envelope> rest(std::make_move_iterator(send.mutable_envelopes()->begin()),
                                   std::make_move_iterator(send.mutable_envelopes()->end()));
    Step step = Step::go_on;
    while (step == Step::go_on) {
      const std::size_t k =
          batch_len(rest, state_.batch_max_envelopes, state_.batch_max_bytes);
      std::vector<v1::Envelope> batch(std::make_move_iterator(rest.begin()),
                                      std::make_move_iterator(rest.begin() + k));
      rest.erase(rest.begin(), rest.begin() + k);
      const std::set<std::string> users = users_of(batch);

      v1::ClientFrame frame;
      *frame.mutable_send() = with_flags(batch, send);
      auto answer = env.request(std::move(frame));
      ORLIND_TRY(answer);
      std::expected<Step, EngineError> next;
      if (answer->has_accepted())
        next = on_accepted(*this, shared_, env, me_.user_id, row, is_group, *answer, batch, rest,
                           send);
      else if (!answer->has_error())
        return std::unexpected(
            EngineError::protocol_error("unexpected send reply " + proto::debug_text(*answer)));
      else
        next = on_refused(*this, shared_, devices_, env, row, is_group, cursor, answer->error(),
                          users, batch, rest);
      ORLIND_TRY(next);
      if (*next == Step::stop) return {};
      step = *next;
    }
  }
  env.set_outbox_due(!held_chats.empty() || low_waits);
  if (!held_chats.empty()) env.set_retry_at(mono() + kHoldRetry);
  return {};
}

}  // namespace orlind::messenger::outbound
