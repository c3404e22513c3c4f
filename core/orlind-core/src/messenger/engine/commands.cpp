// The engine's side of the command channel.
#include "messenger/base/netpaths.h"
#include "messenger/engine/engine.h"
#include "net/routes/registry.h"
#include "util/expected.h"

namespace orlind::messenger {

std::expected<bool, EngineError> Engine::poll_commands() {
  while (true) {
    auto command = commands_.try_recv();
    if (!command) {
      if (command.error() == util::RecvError::empty) return false;
      break;  // every sender is gone
    }
    if (std::holds_alternative<commands::Stop>(*command)) break;
    if (request_depth > 0) ++taken_in_requests;
    ORLIND_TRY(on_command(std::move(*command)));
  }
  if (push_token_due && shared_->connected.load()) {
    push_token_due = false;
    (void)send_push_token();
  }
  return true;
}

std::expected<void, EngineError> Engine::on_command(Command command) {
  const auto now = mono();
  return std::visit(
      [&](auto& c) -> std::expected<void, EngineError> {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, commands::Wake>) {
          parked = false;
          outbox_due_ = true;
          outbox_retry_at_.reset();
          restore_due_ = true;
        } else if constexpr (std::is_same_v<C, commands::RunJob>) {
          if (request_depth > 0)
            deferred_jobs.push_back(std::move(c.job));
          else if (c.job)
            c.job(*this);
        } else if constexpr (std::is_same_v<C, commands::PushTokenChanged>) {
          push_token_due = true;
        } else if constexpr (std::is_same_v<C, commands::PushWake>) {
          parked = false;
          if (online()) {
            if (!catch_up_seq) catch_up_seq = last_seq_;
            const auto b = boot();
            if (!liveness_probe_at && b - last_frame_at > std::chrono::seconds(2)) {
              liveness_probe_at = b;
              last_heartbeat_at = b - heartbeat_interval;
            }
          }
        } else if constexpr (std::is_same_v<C, commands::MarkStale>) {
          if (parts_.mark_stale) return parts_.mark_stale(*this, c.user_id);
          // Without a device layer the list is simply checked again.
          queue_device_check(c.user_id);
        } else if constexpr (std::is_same_v<C, commands::TurnRequest>) {
          parked = false;
          if (!online())
            c.reply.send(std::unexpected(MessengerError::network("not connected")));
          else
            turn_waiters.push_back(std::move(c.reply));
        } else if constexpr (std::is_same_v<C, commands::SenderDevicesRequest>) {
          parked = false;
          if (!online())
            c.reply.send(std::unexpected(MessengerError::network("not connected")));
          else
            device_waiters_.emplace_back(std::move(c.user_id), std::move(c.reply));
        } else if constexpr (std::is_same_v<C, commands::CallSignalQueued>) {
          parked = false;
          calls_retry_at.reset();
          call_window_until_ = now + shared_->timings().call_window;
        } else if constexpr (std::is_same_v<C, commands::NetworkTypeChanged>) {
          if (online() && c.previous != 0 && c.current >= 2)
            return std::unexpected(EngineError::of(EngineErrorKind::network_changed));
        } else if constexpr (std::is_same_v<C, commands::NetworkIdChanged>) {
          if (!online()) return {};
          if (!c.previous && c.current && shared_->connected.load()) {
            // The live path now has a network: it is the one that works there.
            network_id = c.current;
            const std::string url = current_url.value_or(shared_->server_url());
            current_path = std::make_pair(url, c.current);
            const std::string way =
                current_way
                    ? way_memory(*current_way,
                                 shared_->dial_state().registry().pushed_id(url).has_value())
                    : std::string();
            auto db = shared_->db();
            ORLIND_TRY_MAP(EngineError,
                           netpaths::worked_via(*db, c.current,
                                                shared_->dial_state().registry().public_name(url),
                                                way, shared_->now_ms()));
          } else if (c.previous && c.current && *c.previous != *c.current) {
            return std::unexpected(EngineError::of(EngineErrorKind::network_changed));
          }
        } else if constexpr (std::is_same_v<C, commands::RouteReceived>) {
          last_heartbeat_at = boot() - heartbeat_interval;
          plan_route_switch();
        } else if constexpr (std::is_same_v<C, commands::ProbeServer>) {
          parked = false;
          if (online()) last_heartbeat_at = boot() - heartbeat_interval;
        } else if constexpr (std::is_same_v<C, commands::SetParked>) {
          parked = c.parked;
        } else if constexpr (std::is_same_v<C, commands::OwnDevicesChange>) {
          return own_devices_change(c);
        } else if constexpr (std::is_same_v<C, commands::OwnDeviceDecide>) {
          return own_device_decide(c);
        }
        return {};
      },
      command);
}

}  // namespace orlind::messenger
