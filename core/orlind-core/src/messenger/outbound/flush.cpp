// The outbox flush: due rows one at a time in their order, each prepared once and then sent
// batch by batch; the service's answer finishes, fails, halves or re-prepares the row.
#include <algorithm>
#include <set>

#include "messenger/outbound/outbox.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "proto/debug_text.h"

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
    if (auto r = st.expect_receipt(message_id, e.recipient().user_id(), e.recipient().device_id());
        !r)
      return r;
  }
  return {};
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
    std::optional<store::OutboxEntry> found;
    {
      auto db = shared_.db();
      auto normal = db->outbox_query(store::OutboxWalk::next_of_class, normal_cursor, false);
      if (!normal) return std::unexpected(EngineError(normal.error()));
      found = std::move(*normal);
      if (!found) {
        auto low = db->outbox_query(store::OutboxWalk::next_of_class, low_cursor, true);
        if (!low) return std::unexpected(EngineError(low.error()));
        if (env.low_rows_held()) {
          low_waits = low->has_value();
          break;
        }
        if (!*low) {
          low_waits = false;
          break;
        }
        found = std::move(*low);
      }
    }
    store::OutboxEntry row = std::move(*found);
    std::int64_t& cursor = row.low ? low_cursor : normal_cursor;
    cursor = row.n;
    const std::string chat = row.item.peer_user_id;
    if (held(chat)) continue;
    const bool is_group = proto::is_group_chat_id(chat);
    if (is_group && hooks_.v2_item) {
      auto v2 = hooks_.v2_item(row);
      if (!v2) {
        if (v2.error().is(EngineErrorKind::retry_after)) {
          env.set_backoff_until(mono() + std::chrono::duration_cast<util::MonoTime::duration>(
                                             v2.error().retry_after));
          return {};
        }
        return std::unexpected(v2.error());
      }
      if (*v2) {
        switch ((*v2)->kind) {
          case V2Sent::Kind::finished:
            if (auto r = finish(row, (*v2)->server_time_ms); !r) return r;
            break;
          case V2Sent::Kind::failed:
            if (auto r = fail(row); !r) return r;
            break;
          case V2Sent::Kind::waiting:
            held_chats.push_back(chat);
            break;
        }
        continue;
      }
    }

    v1::Send send;
    if (row.prepared) {
      auto decoded = proto::decode<v1::Send>(std::span<const std::uint8_t>(*row.prepared));
      if (!decoded)
        return std::unexpected(EngineError(store::StoreError::corrupt("prepared send")));
      send = std::move(*decoded);
    } else {
      state_.notice_before_ms.reset();
      if (row.message_id) {
        auto db = shared_.db();
        auto message = db->message(*row.message_id);
        if (!message) return std::unexpected(EngineError(message.error()));
        if (*message && (*message)->sent_at - 1 > 0) state_.notice_before_ms = (*message)->sent_at - 1;
      }
      auto prepared = prepare(row);
      state_.notice_before_ms.reset();
      if (!prepared) {
        const EngineError& e = prepared.error();
        if (e.is(EngineErrorKind::blocked)) {
          if (auto r = fail(row); !r) return r;
          continue;
        }
        if (e.is(EngineErrorKind::retry_after)) {
          env.set_backoff_until(mono() + std::chrono::duration_cast<util::MonoTime::duration>(
                                             e.retry_after));
          return {};
        }
        return std::unexpected(e);
      }
      if (prepared->kind == Prepared::Kind::hold) {
        held_chats.push_back(chat);
        continue;
      }
      if (prepared->kind == Prepared::Kind::done) {
        if (auto r = finish(row, std::nullopt); !r) return r;
        continue;
      }
      send = std::move(prepared->send);
    }

    std::vector<v1::Envelope> rest(std::make_move_iterator(send.mutable_envelopes()->begin()),
                                   std::make_move_iterator(send.mutable_envelopes()->end()));
    bool row_done = false;
    while (!row_done) {
      const std::size_t k =
          batch_len(rest, state_.batch_max_envelopes, state_.batch_max_bytes);
      std::vector<v1::Envelope> batch(std::make_move_iterator(rest.begin()),
                                      std::make_move_iterator(rest.begin() + k));
      rest.erase(rest.begin(), rest.begin() + k);
      const std::set<std::string> users = users_of(batch);

      v1::ClientFrame frame;
      v1::Send& body = *frame.mutable_send();
      for (const auto& e : batch) *body.add_envelopes() = e;
      body.set_urgent(send.urgent());
      body.set_ephemeral(send.ephemeral());
      body.set_voip(send.voip());
      auto answer = env.request(std::move(frame));
      if (!answer) return std::unexpected(answer.error());

      if (answer->has_accepted()) {
        const std::int64_t server_ms = answer->accepted().server_time_ms();
        if (server_ms > 0) env.note_server_time(server_ms);
        if (is_group && row.message_id) {
          auto db = shared_.db();
          if (auto r = expect_receipts(*db, *row.message_id, batch, me_.user_id); !r)
            return std::unexpected(EngineError(r.error()));
        }
        if (!rest.empty()) {
          v1::Send left;
          for (const auto& e : rest) *left.add_envelopes() = e;
          left.set_urgent(send.urgent());
          left.set_ephemeral(send.ephemeral());
          left.set_voip(send.voip());
          const std::string wire = proto::encode(left);
          auto db = shared_.db();
          if (auto r = db->set_prepared(row.n, store::Bytes(wire.begin(), wire.end())); !r)
            return std::unexpected(EngineError(r.error()));
          continue;
        }
        if (auto r = finish(row, server_ms > 0 ? std::optional(server_ms) : std::nullopt); !r)
          return r;
        row_done = true;
        continue;
      }
      if (!answer->has_error())
        return std::unexpected(
            EngineError::protocol_error("unexpected send reply " + proto::debug_text(*answer)));

      const v1::Error& error = answer->error();
      switch (error.code()) {
        case v1::Error::TooLarge:
          if (users.size() >= 2) {
            std::uint64_t bytes = 0;
            for (const auto& e : batch) bytes += e.ciphertext().size();
            state_.batch_max_envelopes = std::max<std::uint64_t>(batch.size() / 2, 1);
            state_.batch_max_bytes = std::max<std::uint64_t>(bytes / 2, kBatchMinBytes);
            rest.insert(rest.begin(), std::make_move_iterator(batch.begin()),
                        std::make_move_iterator(batch.end()));
            continue;
          }
          [[fallthrough]];
        case v1::Error::Unauthorized:
        case v1::Error::BadRequest:
        case v1::Error::NotFound:
        case v1::Error::StaleEpoch:
        case v1::Error::TooOld:
        case v1::Error::Blocked:
          if (auto r = fail(row); !r) return r;
          row_done = true;
          continue;
        case v1::Error::StaleDevices: {
          const std::vector<std::string> named(users.begin(), users.end());
          if (auto r = devices_.on_stale_devices(error, named); !r) return r;
          cursor = row.n - 1;
          if (row.attempts < kMaxStaleAttempts) {
            {
              auto db = shared_.db();
              if (auto r = db->set_prepared(row.n, std::nullopt); !r)
                return std::unexpected(EngineError(r.error()));
            }
            if (is_group) state_.group_resume = GroupResume{row.n, std::move(rest), users};
          } else if (auto r = fail(row); !r) {
            return r;
          }
          row_done = true;
          continue;
        }
        default: {  // Unspecified, RateLimited, Internal and codes this build does not know
          const auto wait = error.retry_after_s() == 0
                                ? std::chrono::seconds(kServiceBackoff)
                                : std::chrono::seconds(error.retry_after_s());
          env.set_backoff_until(mono() + wait);
          return {};
        }
      }
    }
  }
  env.set_outbox_due(!held_chats.empty() || low_waits);
  if (!held_chats.empty()) env.set_retry_at(mono() + kHoldRetry);
  return {};
}

}  // namespace orlind::messenger::outbound
