// Requests and their answers, unsolicited frames and inbox events.
#include <algorithm>

#include "envelopes.pb.h"
#include "errors.pb.h"
#include "frames.pb.h"
#include "messenger/base/outbox_items.h"
#include "messenger/engine/engine.h"
#include "messenger/engine/meta_values.h"
#include "orlind_version.h"
#include "proto/debug_text.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

// Counts a request wait so that jobs posted meanwhile are deferred.
struct DepthGuard {
  explicit DepthGuard(std::uint32_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  std::uint32_t& depth_;
};

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string kind_of(const v1::ServerFrame& frame) { return proto::variant_name(frame, "body"); }

}  // namespace

std::expected<void, EngineError> Engine::send_frame(v1::ClientFrame frame) {
  if (!link_) return std::unexpected(EngineError::closed());
  ORLIND_TRY_MAP(EngineError, link_->send(frame));
  return {};
}

std::expected<void, EngineError> Engine::send_unanswered(v1::ClientFrame frame) {
  frame.set_request_id(0);
  return send_frame(std::move(frame));
}

std::expected<v1::ServerFrame, EngineError> Engine::request_inner(v1::ClientFrame frame) {
  if (!link_) return std::unexpected(EngineError::closed());
  DepthGuard depth(request_depth);
  const std::uint64_t id = next_request_id_++;
  frame.set_request_id(id);
  ORLIND_TRY_MAP(EngineError, link_->send(frame));
  const auto& t = shared_->timings();
  const auto deadline = mono() + t.request_timeout;
  while (true) {
    if (mono() > deadline) return std::unexpected(EngineError::protocol_error("request timed out"));
    auto polled = poll_commands();
    ORLIND_TRY(polled);
    if (*polled) return std::unexpected(EngineError::closed());
    if (!link_) return std::unexpected(EngineError::closed());
    if (link_->stalled(t.stall_limit))
      return std::unexpected(EngineError(net::TransportError::stalled()));
    auto received = next_frame();
    ORLIND_TRY_MAP(EngineError, received);
    if (!*received) continue;
    last_frame_at = boot();
    v1::ServerFrame answer = std::move(**received);
    if (answer.request_id() == id) {
      if (answer.body_case() == v1::ServerFrame::BODY_NOT_SET)
        return std::unexpected(EngineError::protocol_error("empty reply"));
      return answer;
    }
    ORLIND_TRY(on_frame(std::move(answer)));
  }
    ++taken_in_requests;
}

std::expected<void, EngineError> Engine::hello() {
  const auto& config = shared_->config();
  // The device token never goes readable over the wire.
  if (!link_) return std::unexpected(EngineError::closed());
  if (!link_->token_safe()) return std::unexpected(EngineError(net::TransportError::insecure()));
  v1::ClientFrame frame;
  auto* h = frame.mutable_hello();
  h->set_version(1);
  h->set_device_token(config.device_token);
  h->mutable_client()->set_platform(ORLIND_PLATFORM);
  h->mutable_client()->set_version(config.app_version.empty() ? std::string(ORLIND_VERSION)
                                                              : config.app_version);
  h->mutable_client()->set_model("unknown");
  h->set_acked_seq(last_seq_);
  h->set_route_seq(holders_->routes.seq());
  auto answer = request_inner(std::move(frame));
  ORLIND_TRY(answer);
  if (answer->has_hello_ok()) {
    const auto& ok = answer->hello_ok();
    if (ok.user_id() != config.user_id || ok.device_id() != config.device_id)
      return std::unexpected(EngineError::protocol_error("device token belongs to another device"));
    catch_up_seq = ok.inbox_head_seq();
    if (shared_->server_clock().set_server_time(ok.server_time_ms()) && parts_.save_clock)
      parts_.save_clock(*shared_);
    if (ok.ping_interval_s() != 0)
      heartbeat_interval = std::min<std::chrono::milliseconds>(
          std::chrono::seconds(ok.ping_interval_s()), shared_->timings().heartbeat_cap);
    last_heartbeat_at = boot();
    // A server probe that waits gets its ping on this connection at once.
    const auto greeted_at = shared_->clock().monotonic();
    if (holders_->probe.connected(greeted_at, shared_->now_ms()))
      last_heartbeat_at = boot() - heartbeat_interval;
    if (ok.update_needed()) shared_->emit(events::UpdateNeeded{});
    if (!ok.r().empty()) on_route_blob(as_bytes(ok.r()));
    return {};
  }
  if (answer->has_error() && answer->error().code() == v1::Error::Unauthorized)
    return std::unexpected(EngineError::of(EngineErrorKind::token_rejected));
  return std::unexpected(EngineError::protocol_error("unexpected hello reply " + kind_of(*answer)));
}

std::expected<std::optional<v1::ServerFrame>, net::TransportError> Engine::next_frame(bool wait) {
  if (!ahead_.empty()) {
    std::optional<v1::ServerFrame> frame(std::move(*ahead_.front()));
    ahead_.erase(ahead_.begin());
    return frame;
  }
  return wait ? link_->recv() : link_->recv_ready();
}

std::vector<v1::Envelope> Engine::envelopes_ahead() const {
  std::vector<v1::Envelope> out;
  for (const auto& frame : ahead_) {
    if (!frame->has_event() || !frame->event().has_envelope()) break;
    const std::uint64_t s = frame->event().seq();
    if (s != 0 && s <= last_seq_) break;
    out.push_back(frame->event().envelope());
  }
  return out;
}

std::expected<void, EngineError> Engine::on_frame(v1::ServerFrame frame) {
  switch (frame.body_case()) {
    case v1::ServerFrame::kEvent: {
      const auto& event = frame.event();
      if (event.seq() > last_seq_) note_server_time(event.server_time_ms());
      // Senders are confirmed by the device subsystem; until it holds events
      // back, every event is applied as it comes.
      return process_event(event);
    }
    case v1::ServerFrame::kPong: {
      const auto& pong = frame.pong();
      const std::int64_t rtt =
          std::clamp<std::int64_t>(shared_->now_ms() - pong.client_time_ms(), 0, 4294967295);
      {
        auto probe = holders_->probe.state();
        probe->last_pong_at = mono();
        probe->rtt_ms = static_cast<std::uint32_t>(rtt);
        if (probe->outstanding_since && pong.client_time_ms() >= probe->ping_sent_ms)
          probe->outstanding_since.reset();
      }
      if (!pong.r().empty()) on_route_blob(as_bytes(pong.r()));
      return {};
    }
    default:
      // Late or unsolicited answers are dropped.
      return {};
  }
}

std::expected<void, EngineError> Engine::store_last_seq(std::uint64_t seq) {
  auto value = u64_meta(seq);
  auto db = shared_->db();
  ORLIND_TRY_MAP(EngineError, db->set_meta("last_seq", value));
  return {};
}

std::expected<void, EngineError> Engine::process_event(const v1::InboxEvent& event) {
  const std::uint64_t s = event.seq();
  if (s != 0 && s <= last_seq_) return {};
  std::vector<Event> emitted;
  if (s == 0) {
    if (event.has_envelope() && parts_.on_envelope) {
      auto r = parts_.on_envelope(*this, event, 0, event.server_time_ms());
      ORLIND_TRY(r);
      emitted = std::move(*r);
    }
    for (auto& e : emitted) shared_->emit(std::move(e));
    return {};
  }
  switch (event.body_case()) {
    case v1::InboxEvent::kEnvelope: {
      // Without a handler the envelope stays on the server, unacknowledged.
      if (!parts_.on_envelope) return {};
      auto r = parts_.on_envelope(*this, event, s, event.server_time_ms());
      ORLIND_TRY(r);
      emitted = std::move(*r);
      break;
    }
    case v1::InboxEvent::kDeviceListChanged: {
      const std::string& user = event.device_list_changed().user_id();
      const bool own = user == shared_->config().user_id;
      if (own) queue_device_check(user);
      // The stale record, the chat settings for a new own device and the new position are
      // stored together, or none of them.
      bool queued = false;
      auto db = shared_->db();
      auto stored = db->atomically([&](store::Store& tx) -> std::expected<void, EngineError> {
        if (parts_.device_list_changed)
          if (auto r = parts_.device_list_changed(*this, tx, user); !r) return r;
        if (own) {
          auto settings = store::chats(tx).all_settings();
          ORLIND_TRY_MAP(EngineError, settings);
          for (const auto& chat : *settings) {
            ORLIND_TRY_MAP(
                EngineError,
                store::outbox(tx).insert(std::nullopt,
                                         outbound::chat_settings_outbox_item(user, chat), false));
            queued = true;
          }
        }
        const auto value = u64_meta(s);
        ORLIND_TRY_MAP(EngineError, tx.set_meta("last_seq", value));
        return {};
      });
      if (!stored) return stored;
      if (queued) mark_outbox_due();
      // Rows held for a peer without a device to seal for are tried again against the new list.
      if (!own) {
        mark_outbox_due();
        outbox_retry_at_.reset();
      }
      break;
    }
    case v1::InboxEvent::kKeysLow:
      keys_due = true;
      if (auto r = store_last_seq(s); !r) return r;
      break;
    case v1::InboxEvent::kGroupHead:
      if (parts_.on_group_head)
        if (auto r = parts_.on_group_head(*this, event.group_head()); !r) return r;
      if (auto r = store_last_seq(s); !r) return r;
      break;
    case v1::InboxEvent::kAccountNotice:
      if (auto r = store_last_seq(s); !r) return r;
      emitted.push_back(events::AccountNotice{});
      break;
    default:
      if (auto r = store_last_seq(s); !r) return r;
      break;
  }
  for (auto& e : emitted) shared_->emit(std::move(e));
  last_seq_ = s;
  v1::ClientFrame ack;
  ack.mutable_ack()->set_seq(s);
  return send_frame(std::move(ack));
}

std::expected<void, EngineError> Engine::reload() {
  // Inside a request wait the account and caches are in use by the caller:
  // the reload runs after the wait.
  if (request_depth > 0) {
    reload_pending = true;
    return {};
  }
  return reload_now();
}

std::expected<void, EngineError> Engine::reload_now() {
  reload_pending = false;
  {
    auto db = shared_->db();
    auto pickle = db->meta("account");
    ORLIND_TRY_MAP(EngineError, pickle);
    if (*pickle) {
      std::string text((*pickle)->begin(), (*pickle)->end());
      crypto::wipe(**pickle);
      auto rebuilt =
          account::DeviceCrypto::from_pickle(crypto_->user_id(), crypto_->device_id(), text);
      crypto::wipe(text);
      ORLIND_TRY_MAP(EngineError, rebuilt);
      *crypto_ = std::move(*rebuilt);
    }
    auto seq = db->meta("last_seq");
    ORLIND_TRY_MAP(EngineError, seq);
    last_seq_ = meta_u64(*seq);
  }
  if (parts_.on_reload) parts_.on_reload(*this);
  return {};
}

SenderDevice Engine::me() const {
  const auto& key = crypto_->ed25519_key();
  return SenderDevice{crypto_->user_id(), crypto_->device_id(),
                      std::vector<std::uint8_t>(key.bytes.begin(), key.bytes.end())};
}

}  // namespace orlind::messenger
