// Events of senders whose device is not confirmed yet: held sealed in table held and
// acknowledged, replayed in seq order once the sender's device list confirms the device,
// refused (with a line in the chat) when it does not or when they wait a day.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "messenger/base/engine_error.h"
#include "messenger/pipelines/inbound/intake.h"
#include "messenger/pipelines/message_view/ports.h"
#include "util/clock.h"

namespace orlind::v1 {
class InboxEvent;
}  // namespace orlind::v1

namespace orlind::messenger::inbound {

struct HeldSender {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string identity_key;
  auto operator<=>(const HeldSender&) const = default;
};

inline constexpr std::uint32_t kHeldPerUser = 32;
inline constexpr std::uint32_t kHeldTotal = 256;
inline constexpr std::size_t kPendingLiveMax = 64;
inline constexpr std::chrono::seconds kPendingLiveAge{60};
inline constexpr std::int64_t kHeldLifetimeMs = 86400000;

// (held-at time, event) of a held record's bytes after the user id; none when malformed.
std::optional<std::pair<std::int64_t, v1::InboxEvent>> unwrap(std::span<const std::uint8_t> bytes);

class Held {
 public:
  explicit Held(Intake& intake) : intake_(intake) {}

  // At engine start: counts the held rows per user and schedules each user now.
  std::expected<void, store::StoreError> start(Host& host);

  // The admission gate for every inbox event.
  std::expected<void, EngineError> on_event(Host& host, const v1::InboxEvent& event);
  // The engine loop's step: expiry sweep and due confirmations.
  std::expected<void, EngineError> held_step(Host& host);

  std::optional<HeldSender> sender_of(Host& host, const v1::InboxEvent& event) const;
  std::expected<void, EngineError> hold(Host& host, const v1::InboxEvent& event,
                                        const HeldSender& sender);
  std::expected<void, EngineError> open_held(Host& host, std::uint64_t seq,
                                             const v1::InboxEvent& event);
  std::expected<void, EngineError> flush_confirmed(Host& host, const std::string& user);
  void schedule_confirm(Host& host, const std::string& user);
  bool rejected_lately(Host& host, const HeldSender& sender) const;
  std::expected<void, EngineError> reject_lines(Host& host, const HeldSender& sender, bool live,
                                                std::uint64_t seq, bool mark);
  std::expected<void, EngineError> reject_now(Host& host, const v1::InboxEvent& event,
                                              const HeldSender& sender, bool mark = true);
  std::expected<void, EngineError> refuse_held(Host& host, std::uint64_t seq,
                                               std::span<const std::uint8_t> bytes);

  const std::map<std::string, std::uint32_t>& held_counts() const { return held_counts_; }
  const std::map<std::string, std::uint32_t>& confirm_failures() const { return failures_; }
  std::size_t pending_live() const { return pending_live_.size(); }
  std::optional<std::int64_t> replay_cap;

 private:
  std::uint32_t total() const;
  void count_down(const std::string& user);
  std::expected<bool, EngineError> confirmed(const HeldSender& sender);
  std::expected<void, EngineError> delete_row(Host& host, std::uint64_t seq);
  std::expected<void, EngineError> confirm_user(Host& host, const std::string& user,
                                                util::MonoTime now);

  Intake& intake_;
  std::map<std::string, std::uint32_t> held_counts_;
  std::deque<std::tuple<util::MonoTime, std::string, v1::InboxEvent>> pending_live_;
  std::map<std::string, util::MonoTime> confirm_due_;
  std::map<std::string, util::MonoTime> confirm_checked_;
  std::map<std::string, std::uint32_t> failures_;
  std::map<HeldSender, util::MonoTime> rejected_;
  std::optional<util::MonoTime> swept_at_;
  std::optional<std::pair<util::MonoTime, std::int64_t>> clock_base_;
};

}  // namespace orlind::messenger::inbound
